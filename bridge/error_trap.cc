#include "bridge/error_trap.h"

#include <cstdlib>
#include <string>

#include "bridge/caller_io.h"
#include "bridge/line_watch.h"
#include "bridge/node_files.h"
#include "bridge/serial/serial.h"
#include "common/sharing_conflict.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/descriptors.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/keyboard.h"
#include "platform/poll_io.h"
#include "platform/run_error.h"

namespace mira {
namespace {

constexpr std::string_view kPauseText = "NetWork Pause...please be patient.";
constexpr std::string_view kTimeoutText = "NetWork file access timeout...";

// The run the trap was armed with; the file layer's hook has no other way to
// reach it.
BridgeRun* g_trapped_run = nullptr;

bool g_run_ending = false;

// A descriptor held from the arming of the trap on and given up just before
// the flag file is created, so that a run that failed for want of
// descriptors (67) still leaves its flag file.
int g_reserved_fd = -1;

void release_reserved_descriptor() { close_descriptor(g_reserved_fd); }

void log_error_line(const BridgeRun& run, std::string_view text) {
  try {
    write_log_line(run, text);
  } catch (const RunError&) {
  }
}

// The line before an error's message that names its file and the cause, on
// the screen and in the log; nothing when the error names no file.
void report_file_line(const BridgeRun& run, const RunError& e) {
  const std::string line = visible_text(error_file_line(e));
  if (line.empty()) return;
  show_line(line);
  log_error_line(run, " --> " + line);
}

// The network time-out: a conflict in multi-node operation that outlasted
// its patience.
bool network_timed_out(const BridgeRun& run, int error_number) {
  return error_number == kPermissionDenied && network(run.multi_node) && run.network_timed_out;
}

// At an end that is already an error, a flag file or log line that cannot be
// written leaves nothing more to report but its own cause (a link planted at
// the flag file's name): the run still ends.
void leave_error_flag(const BridgeRun& run) {
  try {
    leave_flag_file(run, Outcome::kErr);
  } catch (const RunError& e) {
    report_file_line(run, e);
  }
}

[[noreturn]] void end_network_timeout(BridgeRun& run) {
  con_bell();
  con_bell();
  show_line(kTimeoutText);
  leave_error_flag(run);
  log_error_line(run, kTimeoutText);
  show_line();
  end_run(run);
}

}  // namespace

void arm_error_trap(BridgeRun& run) {
  g_trapped_run = &run;
  if (g_reserved_fd < 0) g_reserved_fd = hold_spare_descriptor();
  set_conflict_retry_hook(retry_network_conflict);
}

BridgeRun* trapped_run() { return g_trapped_run; }

bool retry_network_conflict(int error_number, int earlier_failures) {
  if (g_trapped_run == nullptr) return false;
  BridgeRun& run = *g_trapped_run;
  if (error_number != kPermissionDenied || !network(run.multi_node)) return false;
  if (!conflict_patience_left(run.episode_start, earlier_failures)) {
    run.network_timed_out = true;
    return false;
  }
  if (earlier_failures == 0 && !run.pause_shown) {
    run.pause_shown = true;
    send_text(run, std::string(kCrLf) + std::string(kPauseText) + std::string(kCrLf));
    show_line(kPauseText);
    show_line();
  }
  // A signal during the sleep interrupts it, and the interruption hook ends
  // the run; F1 and a loss the line reports are looked at on both sides.
  at_step_boundary(run);
  sleep_clock_seconds(kRetrySpacing);
  at_step_boundary(run);
  return true;
}

void leave_flag_file(const BridgeRun& run, Outcome outcome) {
  check_name_part(run.node_tag);
  release_reserved_descriptor();
  create_empty_file(flag_file_name(run.node_tag, outcome), Links::kRefuse);
}

void close_all_files(BridgeRun& run) {
  close_dos_file(run.log);
  if (run.remote && serial_is_open()) serial_close();
  con_flush();
  keyboard_close();
}

void mark_run_ending() { g_run_ending = true; }
bool run_ending() { return g_run_ending; }

void end_run(BridgeRun& run) {
  mark_run_ending();
  // A call that does not reach the door is back at the BBS: the node is
  // free again for the other nodes and for UPDT. A failure here leaves the
  // mark as it was; the run ends all the same.
  try {
    free_marked_node(run);
  } catch (const RunError&) {
  }
  close_all_files(run);
  std::exit(0);
}

void end_with_flag(BridgeRun& run, Outcome outcome) {
  mark_run_ending();
  leave_flag_file(run, outcome);
  end_run(run);
}

void error_trap(BridgeRun& run, const RunError& e) {
  // The network time-out has its own message, and the file is the one
  // another node holds.
  if (!network_timed_out(run, e.number)) report_file_line(run, e);
  error_trap(run, e.number);
}

void error_trap(BridgeRun& run, int error_number) {
  mark_run_ending();
  if (network_timed_out(run, error_number)) end_network_timeout(run);
  std::string shown, logged;
  switch (error_number) {
    case kDeviceIoError:
      shown = "Check your BAUD rate(Got an Error: 57)";
      logged = " ERROR --> Communication I/O error";
      break;
    case kCommBufferOverflow:
      shown = "Communication buffer overflow!!: ERR=69";
      logged = " ERROR --> Communication buffer overflow!!: ERR=69";
      break;
    case kFileNotFound:
      shown = "Couldn't find a file !!!!!: ERR=53";
      logged = " ERROR --> Couldn't find a file or path!!!!!: ERR=53";
      break;
    default:
      shown = "Got an Unexpected ERROR: NUM=" + printed_number(error_number);
      logged = " ERROR --> Unexpected:  NUM =" + printed_number(error_number);
      break;
  }
  show_line(shown);
  log_error_line(run, logged);
  leave_error_flag(run);
  end_run(run);
}

}  // namespace mira
