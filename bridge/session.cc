#include "bridge/session.h"

#include <cstdio>

#include "bridge/caller_io.h"
#include "bridge/error_trap.h"
#include "bridge/line_watch.h"
#include "bridge/node_files.h"
#include "bridge/pcboard_sys_file.h"
#include "bridge/serial/serial.h"
#include "bridge/status_display.h"
#include "bridge/timed_input.h"
#include "bridge/user_lookup.h"
#include "common/bbs_profile.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/file_io.h"

namespace mira {
namespace {

constexpr int kMinutesPerDay = 24 * 60;

// The line is dead, or was hung up when the caller's time expired.
bool carrier_gone(const BridgeRun& run) {
  return run.remote && (run.line_hung_up || serial_carrier_lost());
}

[[noreturn]] void end_not_verified(BridgeRun& run, std::string_view name) {
  discard_typed_ahead(run);
  const std::string quoted = "Your name is \"" + std::string(name) + "\"";
  const std::string sorry = "Sorry, but you have not yet been verified by the SysOp.";
  send_text(run, std::string(kCrLfLf) + quoted);
  send_text(run, std::string(kCrLfLf) + sorry + std::string(kCrLf));
  show_line();
  show_line(quoted);
  show_line(sorry);
  at_step_boundary(run);
  send_text(run, std::string(kCrLf) + "Reloading BBS" + std::string(kCrLfLf));
  show_line();
  show_line("Reloading BBS");
  show_line();
  at_step_boundary(run);
  discard_typed_ahead(run);
  end_with_flag(run, Outcome::kRet);
}

// Reads the caller's users record again and looks its level up in PWRD.
void look_up_time_limit(BridgeRun& run) {
  DosFile users =
      open_dos_file(run.users_path, OpenMode::kReadWriteOrCreate, Share::kShared, kUsersRecordSize);
  UsersRecord rec;
  close_on_error(users, [&] { rec = read_users_record(users, run.caller_record); });
  close_dos_file(users);
  const PwrdAllowance allowance = run_pwrd_lookup(run, get_u8(rec.bytes.data(), kUserSecurity));
  run.time_limit = allowance.minutes;
  run.download_allowance = allowance.download_kb;
}

[[noreturn]] void hand_over(BridgeRun& run, std::string_view connection, double minutes_left) {
  const ConsolePos noted = con_position();
  write_pcboard_sys(run, connection, run.marker, run.graphics, minutes_left);
  con_window(1, 25);
  discard_typed_ahead(run);
  const std::string loading = "Now loading, please wait...";
  send_text(run, std::string(kCrLfLf) + loading + std::string(kCrLfLf));
  con_set_position(ConsolePos{noted.row, 1});
  show_line(loading);
  show_line();
  write_node_data(run);
  leave_flag_file(run, Outcome::kGo);
  run.node_marked = false;  // the node is in the door until miraback frees it
  if (run.remote) {
    // The line stays up for the door: closing keeps DTR as last set.
    serial_set_dtr(true);
    serial_close();
  }
  end_run(run);
}

}  // namespace

std::string logon_time_text(BbsType type, const LocalTime& now, int used) {
  if (bbs_profile(type).logon_time_is_now) return time_hhmm(now);
  int minute = (now.hour * 60 + now.minute - used) % kMinutesPerDay;
  if (minute < 0) minute += kMinutesPerDay;
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", minute / 60, minute % 60);
  return text;
}

std::optional<char> graphics_answer(std::string_view reply) {
  const std::string upper = upper_ascii(reply);
  if (upper.find('N') != std::string::npos) return 'N';
  if (upper.find('Y') != std::string::npos) return 'Y';
  return std::nullopt;
}

void run_caller_session(BridgeRun& run, std::string_view connection, std::string_view caller_name,
                        double minutes_left) {
  // 1. The bar and the connection entry.
  draw_status_bar(run, 79);
  run.marker = upper_ascii(connection) != "LOCAL" ? "/REL" : "    ";
  write_connection_entry(run);
  at_step_boundary(run);

  // 2. Session date and start minute.
  const LocalTime start = local_now();
  run.session_date = date_mmddyy(start);
  run.session_start_minute = start.hour * 60 + start.minute;

  // 3. Banner.
  const std::string banner1 = std::string("  Mirabend ") + MIRA_VERSION;
  const std::string banner2 = "  ProDOOR interface for OPUS, Maximus and RBBS";
  send_text(run, "\x1b[2J" + std::string(kCrLf));
  send_text(run, banner1 + std::string(kCrLf));
  send_text(run, banner2 + std::string(kCrLf));
  show_line(banner1);
  show_line(banner2);
  show_line();
  at_step_boundary(run);

  // 4, 5. Typed-ahead input goes; the last user on the node.
  discard_typed_ahead(run);
  const std::string last = "Last user on this node was " + run.last_caller;
  send_text(run, std::string(kCrLfLf) + last + std::string(kCrLfLf));
  if (run.remote) serial_set_loss_report(true);
  show_line(last);
  show_line();
  at_step_boundary(run);

  // 6, 7. The lookup; a caller not in the index goes back to the BBS.
  if (lookup_pcboard_user(run, trim_right_blanks(caller_name)) < 0)
    end_not_verified(run, caller_name);
  at_step_boundary(run);

  // 8.1 to 8.3. The caller's details, the time limit, the logon time.
  show_user_block(run);
  write_caller_entry(run);
  show_line();
  at_step_boundary(run);
  look_up_time_limit(run);
  // The logon time and minute are reckoned from the allowance the door is
  // given, the fallback when PWRD has no entry for the level included, so
  // that the door's time left comes out as the BBS's minutes left.
  const int allowed = run.time_limit != 0 ? run.time_limit : kFallbackTimeLimit;
  const int used = to_int16_saturated(allowed - minutes_left);
  run.logon_time = logon_time_text(run.bbs_type, local_now(), used);
  at_step_boundary(run);

  // 8.4. The graphics question, until it is settled.
  for (;;) {
    if (carrier_gone(run)) return;
    const Reply reply = timed_input(run, "Do you want Graphics? ", 2, false);
    // An answer the caller sent before hanging up is the caller's answer.
    if (reply.text.empty() && carrier_gone(run)) return;
    if (reply.gave_up) {
      show_line();
      show_line("Reloading BBS");
      show_line();
      discard_typed_ahead(run);
      end_with_flag(run, Outcome::kRet);
    }
    if (const std::optional<char> answer = graphics_answer(upper_ascii(reply.text))) {
      run.graphics = *answer;
      break;
    }
    at_step_boundary(run);
  }
  at_step_boundary(run);

  // 9. The hand-over.
  hand_over(run, connection, minutes_left);
}

}  // namespace mira
