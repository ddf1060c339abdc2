#include "bridge/timed_input.h"

#include <algorithm>
#include <limits>

#include "bridge/caller_io.h"
#include "bridge/line_watch.h"
#include "bridge/serial/serial.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"

namespace mira {
namespace {

constexpr int kBackspace = 8;
constexpr int kEnter = 13;
constexpr int kDelete = 127;
// Seconds DTR stays low after a remote caller's time expired before the
// carrier is looked at again: long enough for a modem to hang up.
constexpr double kExpiryPause = 0.5;
// A remote wait wakes at least this often to test the carrier, for a serial
// port whose DCD drop the kernel does not signal.
constexpr double kCarrierTestSpacing = 1.0;
// A remote question has no time limit of its own.
constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// The inactivity clock: the time of the start or of the last key, and the
// warning marks passed since then (the bell count).
struct InputClock {
  double start = 0;
  int marks = 0;
};

void restart(InputClock& c) {
  c.start = monotonic_seconds();
  c.marks = 0;
}

// Sounds the bell for each mark reached since the last call; returns the
// seconds elapsed.
double ring_marks(InputClock& c) {
  const double elapsed = monotonic_seconds() - c.start;
  while (c.marks < kWarningMarks && elapsed >= warning_mark(c.marks)) {
    con_bell();
    ++c.marks;
  }
  return elapsed;
}

// Clock seconds until the next warning mark, or until `limit` once all have
// passed.
double seconds_to_next_mark(const InputClock& c, double elapsed, double limit) {
  const double next = c.marks < kWarningMarks ? warning_mark(c.marks) : limit;
  return std::max(0.0, next - elapsed);
}

void show_prompt_box(std::string_view prompt, int max_length) {
  con_write(std::string(prompt) + "(" + std::string(static_cast<std::size_t>(max_length), ' ') +
            ")");
  con_cursor_left(max_length + 1);
}

void show_rubout() {
  con_cursor_left();
  con_write(" ");
  con_cursor_left();
}

bool fits(const std::string& buffer, int max_length) {
  return buffer.size() < static_cast<std::size_t>(max_length);
}

Reply local_input(BridgeRun& run, std::string_view prompt, int max_length, bool masked) {
  show_prompt_box(prompt, max_length);
  std::string buffer;
  InputClock clock;
  restart(clock);
  for (;;) {
    at_step_boundary(run);
    const double elapsed = ring_marks(clock);
    if (elapsed >= kLocalTimeLimit) return Reply{{}, true};
    const int key = next_local_key(run);
    if (key == kKeyNone) {
      // A keyboard whose input ended (a pipe, a console-less node) brings
      // no key ever: the question gives up now rather than in six minutes.
      if (keyboard_fd() < 0 && !keyboard_has_buffered()) return Reply{{}, true};
      wait_for_input(seconds_to_next_mark(clock, elapsed, kLocalTimeLimit));
      continue;
    }
    if (key == kKeyF1) sysop_break(run);
    restart(clock);
    if (key == kBackspace) {
      if (!buffer.empty()) {
        show_rubout();
        buffer.pop_back();
      }
    } else if (key == kEnter) {
      if (!buffer.empty()) {
        con_newline();
        con_newline();
        return Reply{buffer, false};
      }
    } else if (key < 256 && fits(buffer, max_length)) {
      if (!masked || key < 28 || key > 31) {
        con_write(std::string(1, static_cast<char>(key)));
        buffer.push_back(static_cast<char>(key));
      }
    }
  }
}

// The caller's time is up: told on both sides, and the line hung up. DTR
// stays low. The carrier loss that follows is this hang-up, not the caller
// going off abnormally, so the loss report goes off with it. From now on the
// line counts as hung up even where DTR cannot end the call (a
// pseudo-terminal, a pipe, a modem that ignores DTR): a caller told GOODBYE
// gets no further.
void end_caller_time(BridgeRun& run) {
  const std::string text = "\aKeyBoard Time expired;  GOODBYE.";
  send_text(run, text + std::string(kCrLfLf));
  show_line(text);
  show_line();
  serial_set_loss_report(false);
  serial_set_dtr(false);
  sleep_clock_seconds(kExpiryPause);
  run.line_hung_up = true;
}

// What the caller sees of a key: itself, or "*" when masked; nothing when
// the caller's end echoes it already.
void echo_to_caller(const BridgeRun& run, std::string_view text) {
  if (serial_remote_echo()) send_text(run, text);
}

std::string remote_input(BridgeRun& run, std::string_view prompt, int max_length, bool masked) {
  if (run.line_hung_up || (serial_carrier_lost() && !serial_chars_waiting())) return {};
  const std::string box = "(" + std::string(static_cast<std::size_t>(max_length), ' ') + ")";
  send_text(run, std::string(prompt) + box + "\r" + std::string(prompt) + "(");
  show_prompt_box(prompt, max_length);
  std::string buffer;
  InputClock clock;
  restart(clock);
  for (;;) {
    at_step_boundary(run);
    const int marks_before = clock.marks;
    const double elapsed = ring_marks(clock);
    if (clock.marks == kWarningMarks && marks_before < kWarningMarks) {
      end_caller_time(run);
      return {};
    }
    // Keys that arrived before a hang-up are still the caller's answer.
    if (serial_carrier_lost() && !serial_chars_waiting()) return {};
    // A key at the local keyboard goes before what waits on the line.
    int key = next_local_key(run);
    if (key == kKeyNone && serial_chars_waiting()) {
      key = serial_read_char();
      if (key == kDelete) key = kBackspace;  // what most terminals send for Backspace
    }
    if (key == kKeyNone) {
      // A line that died since the carrier test is not waited on: its loss
      // is taken up at once.
      if (!serial_carrier_lost())
        wait_for_input(
            std::min(seconds_to_next_mark(clock, elapsed, kNoLimit), kCarrierTestSpacing));
      continue;
    }
    if (key == kKeyF1) sysop_break(run);
    restart(clock);
    if (key == kBackspace) {
      if (!buffer.empty()) {
        echo_to_caller(run, "\b \b");
        show_rubout();
        buffer.pop_back();
      }
    } else if (key == kEnter) {
      if (!buffer.empty()) {
        // The answer is whole: a hang-up from here on is not a lost carrier
        // of the question.
        serial_set_loss_report(false);
        send_text(run, kCrLfLf);
        return buffer;
      }
    } else if (key < 256 && fits(buffer, max_length)) {
      const char c = static_cast<char>(key);
      echo_to_caller(run, masked ? std::string(1, '*') : std::string(1, c));
      con_write(std::string(1, c));
      buffer.push_back(c);
    }
  }
}

}  // namespace

Reply timed_input(BridgeRun& run, std::string_view prompt, int max_length, bool masked) {
  if (run.remote) return Reply{remote_input(run, prompt, max_length, masked), false};
  return local_input(run, prompt, max_length, masked);
}

}  // namespace mira
