#include "bridge/pcboard_sys_file.h"

#include <algorithm>
#include <vector>

#include "bridge/caller_io.h"
#include "bridge/node_files.h"
#include "common/node_names.h"
#include "common/pcboard_sys.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/run_error.h"
#include "platform/text_file.h"

namespace mira {

PwrdAllowance run_pwrd_lookup(BridgeRun& run, int security_level) {
  if (!run.pwrd_read) {
    run.pwrd = read_pwrd(run.pwrd_path);
    run.pwrd_read = true;
  }
  return pwrd_allowance(run.pwrd, security_level);
}

PcboardSys encode_pcboard_sys(const BridgeRun& run, const UsersRecord& caller, const HandOver& h) {
  // The node number goes into one byte.
  const double node = round_half_even(numeric_value(run.node_number));
  if (node < 0 || node > 255) throw_run_error(kIllegalFunctionCall);

  const std::uint8_t* rec = caller.bytes.data();
  PcboardSys out;
  std::uint8_t* p = out.bytes.data();
  put_flag(p, kSysDisplay, true);
  put_flag(p, kSysPrinter, false);
  put_flag(p, kSysPageBell, false);
  put_flag(p, kSysCallerAlarm, false);
  put_text(p, kSysSysopFlag, " ");
  put_flag(p, kSysErrorCorrected, h.marker == "/REL");
  put_text(p, kSysGraphics, std::string(1, h.graphics));
  put_text(p, kSysChatStatus, "A");
  const std::string locked = trim_blanks(run.locked_port_speed);
  put_text(p, kSysPortSpeed,
           numeric_value(locked) > 0 ? locked
           : run.remote              ? std::string(h.connection)
                                     : std::string("0"));
  put_text(p, kSysConnectSpeed, h.connection);
  put_i16(p, kSysUserRecord, run.caller_record);
  put_text(p, kSysFirstName, upper_ascii(next_token(get_text(rec, kUserName), " \t\"\r\n")));
  put_text(p, kSysPassword, upper_ascii(get_text(rec, kUserPassword)));
  put_i16(p, kSysLogonMinute,
          to_int16_saturated(run.session_start_minute - (h.time_allowed - h.minutes_left)));
  put_i16(p, kSysTimeUsedToday, 0);
  put_text(p, kSysLogonTime, run.logon_time);
  put_i16(p, kSysTimeAllowed, static_cast<std::int16_t>(h.time_allowed));
  put_i16(p, kSysDownloadAllowance, static_cast<std::int16_t>(h.download_kb));
  put_u8(p, kSysConference, 0);
  const std::uint8_t joined[5] = {1, 0, 0, 0, 0};
  std::copy(joined, joined + 5, p + kSysJoined.offset);
  fill_field(p, kSysScanned, 0);
  put_i16(p, kSysConfAddTime, 0);
  put_i16(p, kSysTimeCredit, 0);
  put_text(p, kSysLanguage, "");
  std::copy(rec + kUserName.offset, rec + kUserName.offset + kUserName.width,
            p + kSysFullName.offset);
  put_i16(p, kSysMinutesRemaining, to_int16_saturated(h.minutes_left));
  put_u8(p, kSysNodeNumber, static_cast<std::uint8_t>(node));
  put_text(p, kSysEventTime, run.event_time);
  put_text(p, kSysEventActive, run.event_active);
  put_text(p, kSysSlideEvent, run.slide_event);
  fill_field(p, kSysMessageNumber, 0);
  const std::string port = trim_blanks(run.com_port_digit);
  put_text(p, kSysCommPort, run.remote ? port.substr(0, 1) : std::string("0"));
  put_text(p, kSysReserved, "");
  return out;
}

namespace {

// PWRD's minutes for the caller's level; the fallback, with a warning on the
// screen and in the log, when PWRD has no entry for it.
int minutes_allowed(BridgeRun& run, const UsersRecord& caller, const PwrdAllowance& allowance) {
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
