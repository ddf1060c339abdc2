/*
 * Blanks the node's record in the node status file, and takes the caller's record number and logon
 * date from the node data file. Both depend on run.node_number, so PCBOARD.DAT must have been read
 * first.
 */
#include "postdoor/node_files.h"

#include "common/node_names.h"
#include "common/node_status.h"
#include "common/text.h"
#include "platform/run_error.h"

namespace mira {

std::string free_node_text(std::string_view node_number) {
  if (node_number.size() == 1) return " " + std::string(node_number);
  return std::string(node_number.substr(0, 2));
}

long node_status_record(std::string_view node_number) {
  const double node = round_half_even(numeric_value(node_number));
  // Tested while still a double, because casting a value beyond the range of long is undefined.
  // Rounding comes first, so -0.4 counts as node 0.
  if (node < 0 || node > 2147483647.0) throw_run_error(kBadRecordNumber);
  return node_status_record_number(static_cast<long>(node));
}

void free_node(PostdoorRun& run) {
  const long n = node_status_record(run.node_number);
  NodeStatusRecord rec;
  fill_field(rec.bytes.data(), Field{0, kNodeStatusSize}, ' ');
  put_text(rec.bytes.data(), kNodeText, free_node_text(run.node_number));
  run.node_status_file = open_dos_file(run.node_status_path, OpenMode::kReadWriteOrCreate,
                                       Share::kShared, kNodeStatusSize);
  write_record(run.node_status_file, n, rec.bytes.data());
  close_dos_file(run.node_status_file);
}

void read_node_data(PostdoorRun& run) {
  const std::vector<std::string> fields = read_node_data_file(
      node_data_file_path(work_directory(run.config[kConfigWorkDirectory]), run.node_number));
  // Checked before either field is stored, so a short file leaves both run values unchanged.
  if (fields.size() < 2) throw_run_error(kInputPastEnd);
  run.caller_record = numeric_value(fields[0]);
  run.logon_date = fields[1];
}

}  // namespace mira
