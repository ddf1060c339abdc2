#include "bridge/drop_files.h"

#include <vector>

#include "bridge/caller_io.h"
#include "bridge/error_trap.h"
#include "bridge/node_files.h"
#include "common/bbs_profile.h"
#include "common/bbs_records.h"
#include "common/node_names.h"
#include "common/text.h"
#include "platform/dos_path.h"
#include "platform/file_io.h"
#include "platform/run_error.h"
#include "platform/text_file.h"

namespace mira {
namespace {

// OPUS and Maximus keep the name as a C string: the bytes after its zero
// byte are left over from an older, longer name.
std::string clean_lastus_name(const std::uint8_t* lastus, Field f) {
  return upper_ascii(trim_blanks(cut_at_nul(get_text(lastus, f))));
}

void set_connection(BridgeRun& run, double speed) {
  if (speed == 0) {
    run.connection = "Local";
    run.remote = false;
  } else {
    run.connection = decimal_text_no_blank(speed);
    run.remote = true;
  }
}

}  // namespace

std::string drop_file_name(const BridgeRun& run) {
  return drop_file_path(run.bbs_type, run.bbs_dir, run.node_number, run.multi_node);
}

void take_opus_values(const std::uint8_t* lastus, BridgeRun& run) {
  run.com_port_digit = decimal_text_no_blank(get_i16(lastus, kOpusLastusPort) + 1);
  set_connection(run, get_i16(lastus, kOpusLastusSpeed));
  run.caller_name = clean_lastus_name(lastus, kOpusName);
  run.privilege_byte = get_u8(lastus, kOpusPrivilege);
  run.time_text = decimal_text(get_i16(lastus, kOpusLastusTime));
}

void take_maximus_values(const std::uint8_t* lastus, BridgeRun& run) {
  set_connection(run, get_i16(lastus, kMaxLastusSpeed));
  run.caller_name = clean_lastus_name(lastus, kMaxName);
  run.privilege_number = get_i16(lastus, kMaxPrivilege);
  run.time_text = decimal_text(get_i16(lastus, kMaxTimeFigure));
}

void take_rbbs_values(const DorinfoLines& lines, BridgeRun& run) {
  const std::string port = trim_blanks(lines[kDorinfoSerialPort]);
  run.com_port_digit = port.empty() ? "" : port.substr(port.size() - 1);
  // RBBS writes COM0 for a local call and the port speed, then " BAUD,N,8,1".
  const std::string speed = trim_left_blanks(lines[kDorinfoPortSpeed]);
  if (numeric_value(run.com_port_digit) == 0 || numeric_value(speed) == 0) {
    run.connection = "Local";
    run.remote = false;
  } else {
    run.connection = speed.substr(0, speed.find(' '));
    run.remote = true;
  }
  run.caller_name = upper_ascii(trim_blanks(lines[kDorinfoFirstName])) + " " +
                    upper_ascii(trim_blanks(lines[kDorinfoLastName]));
  run.security_text = lines[kDorinfoSecurity];
  run.time_text = lines[kDorinfoMinutesLeft];
}

void read_drop_file(BridgeRun& run) {
  const BbsProfile& profile = bbs_profile(run.bbs_type);
  if (!is_bbs(run.bbs_type)) return;
  run.node_tag = node_tag(run.bbs_type, run.node_number, run.multi_node);
  const std::string file = drop_file_name(run);
  const auto missing = [&] {
    show_line("\a\a");
    show_line("File '" + visible_text(file) + "' not found.");
    leave_flag_file(run, Outcome::kErr);
    write_log_line(run, " --> Couldn't find '" + visible_text(file) + "'.");
    show_line();
    end_run(run);
  };
  // The open that reads the file is its existence test.
  if (profile.lastus_size == 0) {  // RBBS: DORINFOn.DEF
    DorinfoLines lines;
    TextReader r;
    if (!open_text_input_if_exists(file, r)) missing();
    close_on_error(r, [&] {
      for (std::string& line : lines) line = read_text_line(r);
    });
    close_text_input(r);
    take_rbbs_values(lines, run);
    return;
  }
  const bool opus = profile.layout == BbsLayout::kOpus;
  const int size = profile.lastus_size;
  std::vector<std::uint8_t> lastus(static_cast<std::size_t>(size));
  // Never created empty in the BBS's directory when missing.
  DosFile f;
  if (!open_dos_file_if_exists(file, OpenMode::kReadWriteExisting, Share::kShared, size, f))
    missing();
  close_on_error(f, [&] {
    // A file cut short holds no whole caller record to take values from.
    if (read_record(f, 1, lastus.data()) < static_cast<std::size_t>(size))
      throw_run_error(kInputPastEnd);
    lock_record(f, 1);
    if (opus)
      take_opus_values(lastus.data(), run);
    else
      take_maximus_values(lastus.data(), run);
    unlock_record(f, 1);
  });
  close_dos_file(f);
}

}  // namespace mira
