#include "bridge/line_watch.h"

#include <poll.h>

#include <cerrno>
#include <string>

#include "bridge/caller_io.h"
#include "bridge/error_trap.h"
#include "bridge/node_files.h"
#include "bridge/serial/serial.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/poll_io.h"
#include "platform/run_error.h"
#include "platform/signals.h"

namespace mira {
namespace {

// Seconds DTR stays low when the line is hung up: modems take a drop of a
// fraction of a second as the order to hang up.
constexpr double kHangUpPause = 1.0;
// At most this many keys are looked at per step boundary, so that a keyboard
// that never runs dry cannot hold the run there.
constexpr int kKeyScanLimit = 32;

// The self-pipe the signal handlers write to, so that a wait that began just
// before a signal still ends at once.
SelfPipe g_wake;

// Backspace as DEL is 8, Enter as LF is 13; Ctrl-C at the local keyboard
// (a raw terminal passes it as a byte) is the sysop's break, as F1 is.
constexpr int kEscapeKey = 27;

int normalised_key(int key) {
  if (key == 127) return 8;
  if (key == 10) return 13;
  if (key == 3) return kKeyF1;
  return key;
}

void wake_waiter() { wake_self_pipe(g_wake); }

extern "C" void on_sysop_signal(int) {
  const int saved_errno = errno;
  g_sysop_f1 = 1;
  wake_waiter();
  errno = saved_errno;
}

// The terminal's size changed: the screen is drawn again at the next step
// boundary.
volatile std::sig_atomic_t g_screen_resized = 0;

extern "C" void on_resize_signal(int) {
  const int saved_errno = errno;
  g_screen_resized = 1;
  wake_waiter();
  errno = saved_errno;
}

extern "C" void on_bridge_hangup_signal(int) {
  const int saved_errno = errno;
  serial_note_hangup_signal();
  wake_waiter();
  errno = saved_errno;
}

void drain_wake_pipe() { drain_self_pipe(g_wake); }

}  // namespace

volatile std::sig_atomic_t g_sysop_f1 = 0;

void catch_signals() {
  open_self_pipe(g_wake);
  serial_catch_signals();  // SIGPIPE ignored; the line's own wake-up
  // Without SA_RESTART: a call blocked on a file fails with EINTR, and its
  // retry ends the run there (end_on_pending_signal) instead of waiting on.
  set_signal_handler(SIGHUP, on_bridge_hangup_signal, false);
  set_signal_handler(SIGTERM, on_bridge_hangup_signal, false);
  set_signal_handler(SIGINT, on_bridge_hangup_signal, false);
  set_signal_handler(SIGUSR1, on_sysop_signal, false);
  set_signal_handler(SIGWINCH, on_resize_signal, true);
  set_interruption_hook(end_on_pending_signal);
}

void end_on_pending_signal() {
  BridgeRun* const trapped = trapped_run();  // the run the signals end
  if (trapped == nullptr || run_ending()) return;
  BridgeRun& run = *trapped;
  if (serial_hangup_signalled()) lost_carrier_handler(run);
  if (g_sysop_f1 && run.sysop_key_armed) sysop_break(run);
}

void arm_sysop_key(BridgeRun& run) { run.sysop_key_armed = true; }

void at_step_boundary(BridgeRun& run) {
  if (g_screen_resized) {
    g_screen_resized = 0;
    con_follow_resize();
  }
  if (run.sysop_key_armed) {
    if (g_sysop_f1) sysop_break(run);
    for (int i = 0; i < kKeyScanLimit; ++i) {
      if (keyboard_fd() < 0 && !keyboard_has_buffered()) break;
      const int key = keyboard_read(0);
      if (key == kKeyNone) break;
      if (normalised_key(key) == kKeyF1) sysop_break(run);
      if (run.typed_ahead.size() < kTypeAheadKeys) run.typed_ahead.push_back(key);
    }
  }
  // A hang-up signal ends every kind of session: the BBS is taking the node
  // back. A loss the line itself shows counts while its report is on.
  if (serial_hangup_signalled() || (run.remote && serial_loss_reported()))
    lost_carrier_handler(run);
}

int next_local_key(BridgeRun& run) {
  // The Esc key has no use in the bridge: it is no key, and never part of
  // an answer nor echoed to the caller.
  for (;;) {
    int key = kKeyNone;
    if (!run.typed_ahead.empty()) {
      key = normalised_key(run.typed_ahead.front());
      run.typed_ahead.pop_front();
    } else if (keyboard_fd() >= 0 || keyboard_has_buffered()) {
      key = keyboard_read(0);
      if (key != kKeyNone) key = normalised_key(key);
    }
    if (key != kEscapeKey) return key;
  }
}

void wait_for_input(double clock_seconds) {
  if (keyboard_has_buffered()) return;
  pollfd p[3];
  nfds_t n = 0;
  if (keyboard_fd() >= 0) p[n++] = {keyboard_fd(), POLLIN, 0};
  if (serial_poll_fd() >= 0) p[n++] = {serial_poll_fd(), POLLIN, 0};
  if (g_wake.read_fd >= 0) p[n++] = {g_wake.read_fd, POLLIN, 0};
  // A signal ends the wait (EINTR) as well as input does; the caller looks
  // at the flags either way.
  if (poll_once(p, n, real_milliseconds(clock_seconds)) > 0) drain_wake_pipe();
}

void hang_up(BridgeRun& run) {
  if (!run.remote) return;
  serial_set_dtr(false);
  sleep_clock_seconds(kHangUpPause);
  serial_set_dtr(true);
}

void sysop_break(BridgeRun& run) {
  mark_run_ending();
  if (run.remote) {
    const std::string goodbye = "Sorry, but the SysOp needs the system.  Goodbye.";
    show_line(goodbye);
    send_text(run, goodbye + std::string(kCrLfLf));
    hang_up(run);
    discard_typed_ahead(run);
  }
  end_with_flag(run, Outcome::kRet);
}

void lost_carrier_handler(BridgeRun& run) {
  mark_run_ending();
  write_log_line(run, " Lost Carrier; " + run.caller_name + " off ABNORMALLY");
  if (run.remote && serial_is_open()) serial_close();
  end_with_flag(run, Outcome::kRet);
}

}  // namespace mira
