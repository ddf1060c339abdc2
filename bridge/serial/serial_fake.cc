// serial_fake.cc: a scripted caller's line behind serial.h (see
// serial_fake.h). Sent text is matched against the cues byte by byte, so a
// carrier dropped in the middle of a text stops the sending there, as on a
// real line.
#include "bridge/serial/serial_fake.h"

#include <cerrno>
#include <csignal>
#include <deque>
#include <string>
#include <vector>

#include "bridge/serial/serial.h"
#include "platform/poll_io.h"
#include "platform/run_error.h"
#include "platform/signals.h"

namespace mira {
namespace {

struct Cue {
  std::string after;  // fires once this was sent; empty: at once
  bool drop = false;  // drops the carrier instead of delivering bytes
  std::string bytes;
};

// Everything here returns to its initial value in serial_fake_reset. The signal flags and the pipe
// stay outside, so the signal path touches no containers.
struct FakeLine {
  bool open = false;
  int fail_open = 0;
  bool carrier = true;
  bool dtr = false;
  // Consulted by serial_carrier_lost alone; sending and the loss report notice a dropped carrier
  // whatever this says.
  bool watch = false;
  bool remote_echo = true;
  std::deque<unsigned char> received;
  std::deque<Cue> cues;
  std::size_t cue_from = 0;  // where in `sent` the next cue's text may start
  std::string sent;
  std::vector<std::string> events;
};

FakeLine g_fake;
volatile std::sig_atomic_t g_report_on = 0;
volatile std::sig_atomic_t g_loss_reported = 0;
volatile std::sig_atomic_t g_hangup_signal = 0;
SelfPipe g_ready;  // its read end is the poll descriptor

// Neither cause is undone by closing or reopening the line, only by serial_fake_reset.
bool carrier_gone() { return !g_fake.carrier || g_hangup_signal; }

// Makes the poll descriptor readable exactly while bytes wait or the
// carrier is gone.
void update_ready() {
  if (g_ready.read_fd < 0) return;
  const bool ready = g_fake.open && (!g_fake.received.empty() || carrier_gone());
  // One wake-up stands for any number of waiting bytes, so the pipe is written only when it is not
  // already readable.
  const bool readable = descriptor_readable(g_ready.read_fd);
  if (ready && !readable) wake_self_pipe(g_ready);
  if (!ready && readable) drain_self_pipe(g_ready);
}

void raise_loss_report() {
  if (g_report_on) g_loss_reported = 1;
}

// Fires the cues that are due, in order.
void fire_cues() {
  while (!g_fake.cues.empty()) {
    const Cue& c = g_fake.cues.front();
    const std::string& s = g_fake.sent;
    // The text must end what was sent and lie wholly past cue_from. If a cue fired at "AB"
    // (cue_from 2), a next cue for "BC" does not fire at "ABC", since 3 < 2 + 2, but does at
    // "ABCBC".
    if (!c.after.empty() && (s.size() < g_fake.cue_from + c.after.size() ||
                             s.compare(s.size() - c.after.size(), c.after.size(), c.after) != 0))
      break;
    if (c.drop)
      g_fake.carrier = false;
    else if (g_fake.open)
      g_fake.received.insert(g_fake.received.end(), c.bytes.begin(), c.bytes.end());
    // Both references are still in use here; the pop comes last because it destroys the cue that c
    // refers to.
    g_fake.cue_from = s.size();
    g_fake.cues.pop_front();
  }
  update_ready();
}

// Before the open a cue only queues, and serial_open plays it.
void add_cue(Cue c) {
  g_fake.cues.push_back(std::move(c));
  if (g_fake.open) fire_cues();
}

// Sends byte by byte; false when the carrier went first.
bool send_bytes(std::string_view text) {
  // The carrier is tested before each byte. With a drop after "wait", sending "wait..." records
  // "wait" and returns false at the first dot; sending just "wait" returns true, and the next send
  // meets the loss.
  for (const char ch : text) {
    if (carrier_gone()) return false;
    g_fake.sent.push_back(ch);
    fire_cues();
  }
  return true;
}

void note(std::string event) { g_fake.events.push_back(std::move(event)); }

}  // namespace

// The pipe stays open for the next test; update_ready comes last to drain a leftover wake-up, as
// the line now counts as closed.
void serial_fake_reset() {
  g_fake = FakeLine{};
  g_report_on = 0;
  g_loss_reported = 0;
  g_hangup_signal = 0;
  update_ready();
}

void serial_fake_remote_echo(bool on) { g_fake.remote_echo = on; }
void serial_fake_fail_open(int number) { g_fake.fail_open = number; }
// An empty text matches at once, but only when the cue reaches the front: bytes scripted behind an
// unfired cue wait for it.
void serial_fake_script(std::string_view bytes) { add_cue(Cue{"", false, std::string(bytes)}); }
void serial_fake_script_after(std::string_view sent, std::string_view bytes) {
  add_cue(Cue{std::string(sent), false, std::string(bytes)});
}
void serial_fake_drop_carrier() { add_cue(Cue{"", true, ""}); }
void serial_fake_drop_carrier_after(std::string_view sent) {
  add_cue(Cue{std::string(sent), true, ""});
}
std::string serial_fake_sent() { return g_fake.sent; }
std::vector<std::string> serial_fake_events() { return g_fake.events; }
bool serial_fake_dtr() { return g_fake.dtr; }
int serial_fake_pending_cues() { return static_cast<int>(g_fake.cues.size()); }

void serial_open(int port, int data_bits, int parity, int speed, FlowControl flow) {
  const int flow_control = static_cast<int>(flow);
  if (flow_control < 0 || flow_control > 3) throw_run_error(kIllegalFunctionCall);
  if (g_fake.fail_open != 0) {
    const int number = g_fake.fail_open;
    // Cleared before the throw, so one failure is used up and the next open succeeds.
    g_fake.fail_open = 0;
    throw_run_error(number);
  }
  open_self_pipe(g_ready);
  note("open " + std::to_string(port) + " " + std::to_string(data_bits) + " " +
       std::to_string(parity) + " " + std::to_string(speed) + " " + std::to_string(flow_control));
  g_fake.open = true;
  g_fake.dtr = true;
  g_loss_reported = 0;
  // Needs open set first, since cues deliver bytes only to an open line.
  fire_cues();
}

// A second close does nothing and logs nothing. DTR keeps its last state for serial_fake_dtr.
void serial_close() {
  if (!g_fake.open) return;
  note("close");
  g_fake.open = false;
  g_fake.received.clear();
  update_ready();
}

bool serial_is_open() { return g_fake.open; }

void serial_flush_input() {
  if (!g_fake.open) return;
  note("flush");
  g_fake.received.clear();
  update_ready();
}

bool serial_chars_waiting() {
  if (!g_fake.open) return false;
  if (carrier_gone()) {
    raise_loss_report();
    return false;
  }
  return !g_fake.received.empty();
}

// Bytes come back as 0 to 255, so a received 255 stays distinct from the -1 for no input.
int serial_read_char() {
  if (!g_fake.open || g_fake.received.empty()) return -1;
  const int c = g_fake.received.front();
  g_fake.received.pop_front();
  update_ready();
  return c;
}

void serial_send_char(int c) {
  // Checked before the open test, so a bad value raises the error on a closed line too.
  if (c < 0 || c > 255) throw_run_error(kIllegalFunctionCall);
  if (!g_fake.open) return;
  const char ch = static_cast<char>(c);
  if (!send_bytes(std::string_view(&ch, 1))) raise_loss_report();
}

void serial_send_text(std::string_view text) {
  if (!g_fake.open) return;
  if (!send_bytes(text)) raise_loss_report();
}

bool serial_remote_echo() { return g_fake.remote_echo; }

bool serial_carrier_lost() { return g_fake.open && g_fake.watch && carrier_gone(); }

void serial_set_carrier_watch(bool on) {
  g_fake.watch = on;
  note(on ? "watch on" : "watch off");
}

void serial_set_loss_report(bool on) {
  g_report_on = on ? 1 : 0;
  // A signal that came before the report was switched on is reported now.
  if (on && g_hangup_signal) g_loss_reported = 1;
  note(on ? "report on" : "report off");
}

// Once set, the report stays until the next open or reset, even if reporting is switched off.
bool serial_loss_reported() {
  if (g_report_on && g_fake.open && carrier_gone()) g_loss_reported = 1;
  return g_loss_reported != 0;
}

void serial_set_dtr(bool high) {
  if (!g_fake.open) return;
  g_fake.dtr = high;
  note(high ? "dtr high" : "dtr low");
}

int serial_poll_fd() { return g_fake.open ? g_ready.read_fd : -1; }

void serial_catch_signals() { set_signal_handler(SIGPIPE, SIG_IGN, false); }

void serial_note_hangup_signal() {
  // A signal handler may interrupt code that is about to read errno, so the write to the pipe must
  // not change it.
  const int saved_errno = errno;
  g_hangup_signal = 1;
  if (g_report_on) g_loss_reported = 1;
  // Wakes directly instead of through update_ready, which would look at a queue the interrupted
  // code may be changing. The flag is set first, so whoever wakes finds it.
  wake_self_pipe(g_ready);
  errno = saved_errno;
}

bool serial_hangup_signalled() { return g_hangup_signal != 0; }

}  // namespace mira
