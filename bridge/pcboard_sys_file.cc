#include "bridge/pcboard_sys_file.h"

#include "bridge/caller_io.h"
#include "bridge/node_files.h"
#include "common/node_names.h"
#include "common/pcboard_sys.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/file_io.h"

namespace mira {

PwrdAllowance run_pwrd_lookup(BridgeRun& run, int security_level) {
  if (!run.pwrd_read) {
    run.pwrd = read_pwrd(run.pwrd_path);
    run.pwrd_read = true;
  }
  return pwrd_allowance(run.pwrd, security_level);
}

PcboardSys encode_pcboard_sys(const BridgeRun& run, const UsersRecord& caller, const HandOver& h) {
  const PcboardSysNode node{.node_number = run.node_number,
                            .locked_port_speed = run.locked_port_speed,
                            .event_time = run.event_time,
                            .event_active = run.event_active,
                            .slide_event = run.slide_event,
                            .com_port_digit = run.com_port_digit,
                            .remote = run.remote,
                            .user_record = run.caller_record,
                            .session_start_minute = run.session_start_minute,
                            .logon_time = run.logon_time};
  return encode_pcboard_sys(node, caller, h);
}

namespace {

// PWRD's minutes for the caller's level; the fallback, with a warning on the
// screen and in the log, when PWRD has no entry for it.
int minutes_allowed(BridgeRun& run, const UsersRecord& caller, const PwrdAllowance& allowance) {
  // Zero is also what a look-up without a match returns, so an entry that grants 0 minutes takes
  // the fallback too. The download allowance is not replaced and stays 0 when nothing matched.
  if (allowance.minutes != 0) return allowance.minutes;
  con_bell();
  con_bell();
  const std::string warning = "WARNING --> Sec Lvl (" +
                              decimal_text_no_blank(get_u8(caller.bytes.data(), kUserSecurity)) +
                              ") doesn't match any in PWRD file.." +
                              trim_right_blanks(get_text(caller.bytes.data(), kUserName));
  show_line(warning);
  write_log_text(run, warning);
  return kFallbackTimeLimit;
}

}  // namespace

void write_pcboard_sys(BridgeRun& run, std::string_view connection, std::string_view marker,
                       char graphics, double minutes_left) {
  // Created anew as an empty file (an old one truncated), and kept open
  // for the record's write: one open, under one sharing lock.
  DosFile sys = open_dos_file(pcboard_sys_path(run.pcboard_dir), OpenMode::kOutput, Share::kShared,
                              kPcboardSysSize, Links::kRefuse);
  close_on_error(sys, [&] {
    lock_record(sys, 1);
    DosFile users = open_dos_file(run.users_path, OpenMode::kReadWriteOrCreate, Share::kShared,
                                  kUsersRecordSize);
    PcboardSys out;
    close_on_error(users, [&] {
      // The minutes used are reset under the record's lock, on the record
      // as it is now.
      lock_record(users, run.caller_record);
      std::size_t within = 0;
      const UsersRecord as_read = read_users_record(users, run.caller_record, &within);
      UsersRecord rec = as_read;
      const PwrdAllowance allowance = run_pwrd_lookup(run, get_u8(rec.bytes.data(), kUserSecurity));
      const HandOver h{connection,
                       marker,
                       graphics,
                       minutes_left,
                       minutes_allowed(run, rec, allowance),
                       allowance.download_kb};
      out = encode_pcboard_sys(run, rec, h);
      put_i16(rec.bytes.data(), kUserMinutesUsed, 0);
      rewrite_users_record(users, run.caller_record, rec, as_read, within);
      unlock_record(users, run.caller_record);
    });
    close_dos_file(users);
    // The open truncated the file and the record's lock has been held since:
    // nothing lies under the record, and the write need not read it first.
    rewrite_record(sys, 1, out.bytes.data(), out.bytes.data(), 0);
    unlock_record(sys, 1);
  });
  close_dos_file(sys);
}

}  // namespace mira
