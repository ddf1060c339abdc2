// Fuzzes the bridge from the caller's name to PCBOARD.SYS: the lookup in the
// PCBNDX file of the name's initial and the users file, the caller's details
// shown from the users record, PWRD, and the writing of PCBOARD.SYS.
//
// Input: five parts separated by "%%" lines:
//   1  the run values, one per line: BBS type code, security text (RBBS) or
//      privilege (Maximus, OPUS), PCBOARD.DAT line 91, minutes left,
//      connection text, locked port speed, com-port digit, event time
//   2  the caller's name       3  the PCBNDX file       4  the users file
//   5  PWRD
// Properties: the users file never changes length, and only the caller's
// record changes, in its security level and its minutes used; PCBOARD.SYS
// is one whole record when the hand-over succeeds.
#include <cstdint>
#include <string>

#include "bridge/bridge_run.h"
#include "bridge/pcboard_sys_file.h"
#include "bridge/session.h"
#include "bridge/status_display.h"
#include "bridge/user_lookup.h"
#include "common/index_file.h"
#include "common/pcboard_sys.h"
#include "common/text.h"
#include "common/users_record.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos_path.h"
#include "platform/run_error.h"

namespace {

// Where a users file may differ after the bridge has run: the caller's
// security level and minutes used.
bool only_owned_bytes_changed(const std::string& before, const std::string& after, long record) {
  if (before.size() != after.size()) return false;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    const long in_record = static_cast<long>(i / mira::kUsersRecordSize) + 1;
    const int at = static_cast<int>(i % mira::kUsersRecordSize);
    if (in_record != record) return false;
    if (at != mira::kUserSecurity.offset && at != mira::kUserMinutesUsed.offset &&
        at != mira::kUserMinutesUsed.offset + 1)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mira::forget_resolved_paths();  // each input is a run of its own
  static const std::string pcb = [] {
    mira::fuzz::quiet_console();
    return mira::fuzz::scratch_subdir("PCB");
  }();
  const std::vector<std::string> parts = mira::fuzz::split_parts(data, size, 5);
  const std::vector<std::string> values = mira::fuzz::text_lines(parts[0]);
  const auto value = [&](std::size_t n) { return mira::fuzz::line_or_empty(values, n); };

  mira::BridgeRun run;
  run.bbs_type = mira::bbs_type_from_code(value(0));
  run.security_text = value(1);
  run.privilege_number = mira::to_int16_saturated(mira::numeric_value(value(1)));
  run.privilege_byte = static_cast<std::uint8_t>(run.privilege_number);
  run.node_number = mira::decimal_text_no_blank(mira::numeric_value(value(2)));
  run.minutes_left = mira::numeric_value(value(3));
  run.connection = value(4);
  run.remote = run.connection != "Local";
  run.locked_port_speed = value(5);
  run.com_port_digit = value(6);
  run.event_time = value(7);
  run.caller_name = parts[1];
  run.index_prefix = pcb + "\\";
  run.users_path = pcb + "\\USERS";
  run.pwrd_path = pcb + "\\PWRD";
  run.pcboard_dir = pcb;

  std::string index_host;
  try {
    const char initial = run.caller_name.empty() ? '\0' : mira::upper_ascii(run.caller_name)[0];
    index_host = mira::resolve_dos_path(mira::index_file_name(run.index_prefix, initial),
                                        mira::PathUse::kCreate);
    mira::fuzz::write_host_file(index_host, parts[2]);
  } catch (const mira::RunError&) {
  }
  mira::fuzz::write_host_file(pcb + "/USERS", parts[3]);
  mira::fuzz::write_host_file(pcb + "/PWRD", parts[4]);
  ::unlink((pcb + "/PCBOARD.SYS").c_str());

  bool handed_over = false;
  try {
    if (mira::lookup_pcboard_user(run, mira::trim_right_blanks(run.caller_name)) > 0) {
      mira::show_user_block(run);
      mira::write_caller_entry(run);
      const mira::PwrdAllowance a = mira::pwrd_lookup(
          run.pwrd_path, mira::get_u8(run.caller.bytes.data(), mira::kUserSecurity));
      const int allowed = a.minutes != 0 ? a.minutes : mira::kFallbackTimeLimit;
      run.logon_time = mira::logon_time_text(run.bbs_type, mira::LocalTime{1990, 3, 14, 0, 5, 0, 0},
                                             mira::to_int16_saturated(allowed - run.minutes_left));
      run.marker = run.remote ? "/REL" : "    ";
      mira::write_pcboard_sys(run, run.connection, run.marker, 'Y', run.minutes_left);
      handed_over = true;
    }
  } catch (const mira::RunError&) {
  }
  const std::string users_after = mira::fuzz::read_host(pcb + "/USERS");
  if (!only_owned_bytes_changed(parts[3], users_after, run.caller_record))
    mira::fuzz::fail("users file changed outside the caller's own fields");
  if (handed_over && mira::fuzz::read_host(pcb + "/PCBOARD.SYS").size() != mira::kPcboardSysSize)
    mira::fuzz::fail("PCBOARD.SYS is not one record");
  if (!index_host.empty()) ::unlink(index_host.c_str());
  return 0;
}
