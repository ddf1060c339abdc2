#include "postdoor/node_files.h"

#include "common/node_status.h"
#include "common/text.h"
#include "platform/run_error.h"

namespace mira {
namespace {

// A value as a data-file field: it ends at a comma or the line end, with the
// blanks around it removed.
std::string input_field(std::string_view line) {
  return trim_blanks(line.substr(0, line.find(',')));
}

}  // namespace

std::string free_node_text(std::string_view node_number) {
  if (node_number.size() == 1) return " " + std::string(node_number);
  return std::string(node_number.substr(0, 2));
}

long node_status_record(std::string_view node_number) {
  const double node = round_half_even(numeric_value(node_number));
  if (node < 0 || node > 2147483647.0) throw_run_error(kBadRecordNumber);
  return node_status_record_number(static_cast<long>(node));
}

std::string node_tag(std::string_view node_number) {
  if (numeric_value(node_number) == 0) return "er";
  if (node_number.size() == 1) return "0" + std::string(node_number);
  return std::string(node_number);
}

void free_node(PostdoorRun& run) {
  const long n = node_status_record(run.node_number);
  NodeStatusRecord rec;
  fill_field(rec.bytes.data(), Field{0, kNodeStatusSize}, ' ');
  put_text(rec.bytes.data(), kNodeText, free_node_text(run.node_number));
  run.node_status_file =
      open_dos_file(run.node_status_path, OpenMode::kReadWrite, Share::kShared, kNodeStatusSize);
  write_record(run.node_status_file, n, rec.bytes.data());
  close_dos_file(run.node_status_file);
}

void read_node_data(PostdoorRun& run) {
  run.node_data = open_text_input(run.config[0] + "\\dalvig" + run.node_number + ".dta");
  const std::string record_line = read_text_line(run.node_data);
  const std::string date_line = read_text_line(run.node_data);
  close_text_input(run.node_data);
  run.caller_record = numeric_value(input_field(record_line));
  run.logon_date = input_field(date_line);
}

}  // namespace mira
