#include "bridge/line_watch.h"

#include <string>

#include "bridge/caller_io.h"
#include "bridge/error_trap.h"
#include "bridge/node_files.h"
#include "bridge/serial/serial.h"
#include "platform/clock.h"
#include "platform/keyboard.h"

namespace mira {
namespace {

// Seconds DTR stays low when the line is hung up.
constexpr double kHangUpPause = 1.0;
// At most this many keys are looked at per step boundary, so that a keyboard
// that never runs dry cannot hold the run there.
constexpr int kKeyScanLimit = 32;

int normalised_key(int key) {
  if (key == 127) return 8;
  if (key == 10) return 13;
  return key;
}

}  // namespace

volatile std::sig_atomic_t g_sysop_f1 = 0;

void arm_sysop_key(BridgeRun& run) { run.sysop_key_armed = true; }

void at_step_boundary(BridgeRun& run) {
  if (run.sysop_key_armed) {
    if (g_sysop_f1) sysop_break(run);
    for (int i = 0; i < kKeyScanLimit; ++i) {
      if (keyboard_fd() < 0 && !keyboard_has_buffered()) break;
      const int key = keyboard_read(0);
      if (key == kKeyNone) break;
      if (key == kKeyF1) sysop_break(run);
      if (run.typed_ahead.size() < kTypeAheadKeys) run.typed_ahead.push_back(key);
    }
  }
  if (run.remote && serial_loss_reported()) lost_carrier_handler(run);
}

int next_local_key(BridgeRun& run, double wait_seconds) {
  if (!run.typed_ahead.empty()) {
    const int key = run.typed_ahead.front();
    run.typed_ahead.pop_front();
    return normalised_key(key);
  }
  if (keyboard_fd() < 0 && !keyboard_has_buffered()) {
    sleep_clock_seconds(wait_seconds);
    return kKeyNone;
  }
  const int key = keyboard_read(real_milliseconds(wait_seconds));
  return key == kKeyNone ? kKeyNone : normalised_key(key);
}

void hang_up(BridgeRun& run) {
  if (!run.remote) return;
  serial_set_dtr(false);
  sleep_clock_seconds(kHangUpPause);
  serial_set_dtr(true);
}

void sysop_break(BridgeRun& run) {
  if (run.remote) {
    const std::string goodbye = "Sorry, but the SysOp needs the system.  Goodbye.";
    show_line(goodbye);
    send_text(run, goodbye + std::string(kCrLfLf));
    hang_up(run);
    discard_typed_ahead(run);
  }
  end_with_flag(run, ".ret");
}

void lost_carrier_handler(BridgeRun& run) {
  write_log_line(run, " Lost Carrier; " + run.caller_name + " off ABNORMALLY");
  if (run.remote && serial_is_open()) serial_close();
  end_with_flag(run, ".ret");
}

}  // namespace mira
