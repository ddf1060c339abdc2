/*
 * Parses the security-level table into entries and picks one level's allowance from them;
 * pwrd_lookup does both and reads the file again on each call.
 */
#include "common/pwrd.h"

#include <string>

#include "common/text.h"
#include "platform/file_io.h"
#include "platform/run_error.h"
#include "platform/text_file.h"

namespace mira {
namespace {

std::vector<std::string> split_commas(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const auto comma = line.find(',', start);
    // After the last comma the count is npos less start, which still reaches past the end, so
    // substr takes the rest. "A,20," gives three fields, the last one empty.
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

}  // namespace

std::vector<PwrdEntry> read_pwrd(std::string_view pwrd_path) {
  std::vector<PwrdEntry> entries;
  TextReader r = open_text_input(pwrd_path);
  close_on_error(r, [&] {
    bool any = false;
    // Until an entry is found the loop reads on even at the end of the file, so that the read
    // itself raises the error for an empty table.
    while (!any || !text_at_end(r)) {
      const std::string line = read_text_line(r);
      if (trim_blanks(line).empty()) continue;
      any = true;
      const std::vector<std::string> fields = split_commas(line);
      if (fields.size() < 4) throw_run_error(kInputPastEnd);
      entries.push_back(PwrdEntry{numeric_value(fields[1]),
                                  to_int16_saturated(numeric_value(fields[2])),
                                  to_int16_saturated(numeric_value(fields[3]))});
    }
  });
  close_text_input(r);
  return entries;
}

PwrdAllowance pwrd_allowance(const std::vector<PwrdEntry>& entries, int security_level) {
  PwrdAllowance allowance;
  for (const PwrdEntry& e : entries) {
    // Levels compare as doubles, so an entry for 20.5 matches no caller.
    if (e.level != security_level) continue;
    allowance.minutes = e.minutes;
    allowance.download_kb = e.download_kb;
  }
  return allowance;
}

PwrdAllowance pwrd_lookup(std::string_view pwrd_path, int security_level) {
  return pwrd_allowance(read_pwrd(pwrd_path), security_level);
}

}  // namespace mira
