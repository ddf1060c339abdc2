// serial_line.cc: the caller's line over the host's devices (see serial_line.h
// for the kinds of line and how each shows its carrier).
//
// Nothing here ever waits on the line: every read is preceded by a poll
// that found input, every write by a poll that found room, so a descriptor
// handed over in blocking mode is driven without changing its file status
// flags (they are shared with the BBS and the door that follow). Devices
// opened by name get their own descriptor, opened non-blocking so that a
// port without carrier does not hold up the open.
//
// Sending never waits for the line either: what the line does not take at
// once (a caller holding the output with XOFF or CTS, a telnet caller who
// does not read) waits in the kit's output buffer and goes out whenever the
// program looks at the line again. Only hanging up and closing wait for it,
// for a bounded time. While that buffer holds more than a few kilobytes, no
// received characters are handed out: a caller whose echo cannot be sent is
// throttled by the line's own flow control instead of growing the buffer.
//
// serial_poll_fd is an epoll descriptor holding the line's descriptors and
// the read end of a wake-up pipe written by the hang-up signal handler; it
// also wakes when output waits and the line has room for it. The line's
// descriptors leave it when the line is found dead, so a poll on it does not
// keep returning for a hang-up that was already seen.
#include "platform/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>

#include "platform/poll_io.h"
#include "platform/run_error.h"
#include "platform/serial_line_state.h"
#include "platform/signals.h"
#include "platform/telnet.h"

namespace mira {
namespace line_detail {

Line g_line;
bool g_carrier_watch = false;
volatile std::sig_atomic_t g_report_on = 0;
volatile std::sig_atomic_t g_loss_reported = 0;
volatile std::sig_atomic_t g_hangup_signal = 0;
SelfPipe g_wake;

bool is_tty_kind() {
  return g_line.kind == LineKind::kSerialPort || g_line.kind == LineKind::kPseudoTerminal;
}

// errno values that mean the other end is gone rather than a fault here.
bool is_loss_errno(int err) {
  switch (err) {
    case EIO:
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case ESHUTDOWN:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETRESET:
    case ENXIO:
    case ENODEV:  // a USB adapter unplugged
      return true;
    default:
      return false;
  }
}

void make_wake_pipe() { open_self_pipe(g_wake); }

void drain_wake_pipe() { drain_self_pipe(g_wake); }

// Keys the caller sent before hanging up are still the caller's: the loss
// is reported once the question has taken them.
void raise_loss_report() {
  if (g_report_on && g_line.received.empty()) g_loss_reported = 1;
}

// The line is dead: its descriptors leave the poll set so that the hang-up,
// once seen, does not wake every later poll.
void mark_dead() {
  if (g_line.dead) return;
  g_line.dead = true;
  if (g_line.watch_fd < 0) return;
  if (g_line.in_fd >= 0) ::epoll_ctl(g_line.watch_fd, EPOLL_CTL_DEL, g_line.in_fd, nullptr);
  if (g_line.out_fd >= 0 && g_line.out_fd != g_line.in_fd)
    ::epoll_ctl(g_line.watch_fd, EPOLL_CTL_DEL, g_line.out_fd, nullptr);
}

// Closes everything the line holds and forgets it.
void release_line() {
  close_descriptor(g_line.watch_fd);
  if (g_line.out_fd != g_line.in_fd) close_descriptor(g_line.out_fd);
  close_descriptor(g_line.in_fd);
  close_descriptor(g_line.handed_fd);
  g_line = Line{};
}

[[noreturn]] void fail_open(int number) {
  release_line();
  throw_run_error(number);
}

// A hang-up that the descriptors show without being read: POLLHUP (a pty
// whose other end closed, a serial port hung up by the kernel, a pipe with no
// writer), POLLRDHUP (the peer shut its side of a socket), POLLERR (a pipe
// with no reader, a socket error).
void look_for_hang_up() {
  if (g_line.dead) return;
  pollfd p[2] = {{g_line.in_fd, POLLRDHUP, 0}, {g_line.out_fd, 0, 0}};
  const nfds_t n = g_line.out_fd != g_line.in_fd ? 2 : 1;
  poll_retry(p, n, 0);
  for (nfds_t i = 0; i < n; ++i) {
    if (p[i].revents & POLLNVAL) throw_run_error(kDeviceIoError);
    if ((p[i].revents & (POLLHUP | POLLRDHUP | POLLERR)) == 0) continue;
    // What arrived with the hang-up ("y" CR LF in the segment that closes
    // the connection) is read before the line counts as dead.
    if (i == 0)
      while (!g_line.dead && read_available() > 0) {
      }
    mark_dead();
  }
}

// Whether the carrier is gone. DCD counts only while the carrier watch is
// on; a dead descriptor or a hang-up signal always does.
bool carrier_gone() {
  if (g_line.kind == LineKind::kNone) return false;
  drain_wake_pipe();
  if (g_hangup_signal) mark_dead();
  send_waiting();
  look_for_hang_up();
  if (g_line.dead) return true;
  if (g_line.kind == LineKind::kSerialPort && g_carrier_watch) {
    int lines = 0;
    if (::ioctl(g_line.in_fd, TIOCMGET, &lines) != 0) {
      if (!is_loss_errno(errno)) throw_errno(errno, ErrnoContext::kDevice);
      mark_dead();
      return true;
    }
    return (lines & TIOCM_CD) == 0;
  }
  return false;
}

// Reads what the line has received, if anything, into the kit's buffer.
// Returns the number of bytes read from the descriptor.
std::size_t read_available() {
  if (g_line.dead || g_line.received.size() >= kReceiveLimit) return 0;
  pollfd p{g_line.in_fd, POLLIN, 0};
  poll_retry(&p, 1, 0);
  if (p.revents & POLLNVAL) throw_run_error(kDeviceIoError);
  if ((p.revents & POLLIN) == 0) return 0;
  unsigned char buf[kReceiveLimit];
  const std::size_t want = kReceiveLimit - g_line.received.size();
  ssize_t got;
  do {
    got = g_line.in_is_socket ? ::recv(g_line.in_fd, buf, want, MSG_DONTWAIT)
                              : ::read(g_line.in_fd, buf, want);
  } while (got < 0 && errno == EINTR);
  if (got == 0) {
    mark_dead();
    return 0;
  }
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (!is_loss_errno(errno)) throw_errno(errno, ErrnoContext::kDevice);
    mark_dead();
    return 0;
  }
  const auto n = static_cast<std::size_t>(got);
  if (g_line.telnet) {
    std::string replies;
    decode_telnet(g_line.input, buf, n, g_line.received, replies);
    if (!replies.empty()) add_output(replies);
    if (!g_line.output.empty()) send_waiting();  // the answers to the client's requests
  } else if (g_line.kind == LineKind::kConnection) {
    for (std::size_t i = 0; i < n; ++i)
      receive_connection_byte(g_line.input, buf[i], g_line.received);
  } else {
    g_line.received.insert(g_line.received.end(), buf, buf + n);
  }
  return n;
}

}  // namespace line_detail

using namespace line_detail;

void serial_open(int port, int data_bits, int parity, int speed, FlowControl flow) {
  serial_open_device(device_of_port(port), data_bits, parity, speed, flow);
}

void serial_open_device(std::string_view name, int data_bits, int parity, int speed,
                        FlowControl flow) {
  const int flow_control = static_cast<int>(flow);  // the bits line_modes takes
  if (flow_control < 0 || flow_control > 3 ||
      (speed != 0 &&
       (speed_constant(speed) == B0 || data_bits < 5 || data_bits > 8 || parity < 0 || parity > 2)))
    throw_run_error(kIllegalFunctionCall);
  serial_close();
  make_wake_pipe();
  g_loss_reported = 0;
  if (name.empty()) throw_run_error(kDeviceUnavailable);
  const std::string device(name);
  if (name.starts_with("fd:")) {
    take_connection(name.substr(3), false, data_bits, parity, speed, flow_control);
  } else if (name.starts_with("telnet:")) {
    take_connection(name.substr(7), true, data_bits, parity, speed, flow_control);
  } else {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw_run_error(kDeviceUnavailable);
    take_terminal(fd, data_bits, parity, speed, flow_control);
  }
  start_watching();
  serial_set_dtr(true);
  if (g_line.telnet) {
    // Ask the client to leave echo to us and to send each key as typed,
    // as a BBS does; a client already in that state ignores the offer.
    add_output(telnet_offers(g_line.input));
    send_waiting();
  }
}

void serial_close() {
  if (g_line.kind == LineKind::kNone) return;
  // What waits goes out if the line takes it soon: the door that follows
  // finds the caller's screen complete.
  wait_for_output_taken(SteadyClock::now() + std::chrono::milliseconds(kDrainLimitMs));
  if (g_line.found_oob_inline >= 0 && g_line.in_fd >= 0)
    ::setsockopt(g_line.in_fd, SOL_SOCKET, SO_OOBINLINE, &g_line.found_oob_inline,
                 sizeof g_line.found_oob_inline);
  if (g_line.termios_saved) {
    // HUPCL stays off: if this is the last close of the port, it would drop
    // DTR and hang up the caller that the door is about to serve.
    termios back = g_line.found;
    back.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    ::tcsetattr(g_line.in_fd, TCSANOW, &back);  // fails only on a port already hung up
  }
  release_line();
}

bool serial_is_open() { return g_line.kind != LineKind::kNone; }

void serial_flush_input() {
  if (g_line.kind == LineKind::kNone) return;
  g_line.received.clear();
  if (g_line.dead) return;
  if (is_tty_kind()) ::tcflush(g_line.in_fd, TCIFLUSH);  // fails only on a port hung up
  for (int i = 0; i < kFlushReads && read_available() > 0; ++i) g_line.received.clear();
  g_line.received.clear();
}

bool serial_chars_waiting() {
  if (g_line.kind == LineKind::kNone) return false;
  read_available();
  if (carrier_gone()) {
    // What the caller sent before the hang-up is still handed out.
    raise_loss_report();
    return !g_line.received.empty();
  }
  return !g_line.received.empty() && g_line.output.size() < kOutputBacklog;
}

int serial_read_char() {
  if (g_line.kind == LineKind::kNone) return -1;
  if (g_line.received.empty()) read_available();
  if (g_line.received.empty()) return -1;
  const int c = g_line.received.front();
  g_line.received.pop_front();
  return c;
}

void serial_send_char(int c) {
  if (c < 0 || c > 255) throw_run_error(kIllegalFunctionCall);
  if (g_line.kind == LineKind::kNone) return;
  const char ch = static_cast<char>(c);
  send_text_now(std::string_view(&ch, 1));
}

void serial_send_text(std::string_view text) {
  if (g_line.kind == LineKind::kNone || text.empty()) return;
  send_text_now(text);
}

std::size_t serial_output_held() { return g_line.output.size(); }

bool serial_remote_echo() { return !g_line.telnet || telnet_program_echoes(g_line.input); }

bool serial_carrier_lost() { return g_carrier_watch && carrier_gone(); }

void serial_set_carrier_watch(bool on) {
  g_carrier_watch = on;
  if (g_line.kind != LineKind::kSerialPort || g_line.dead) return;
  set_clocal_for_watch();
  apply_termios();
}

void serial_set_loss_report(bool on) {
  g_report_on = on ? 1 : 0;
  if (on && g_hangup_signal) g_loss_reported = 1;
}

bool serial_loss_reported() {
  if (!g_loss_reported && carrier_gone()) raise_loss_report();
  return g_loss_reported != 0;
}

void serial_set_dtr(bool high) {
  if (g_line.dead) return;
  switch (g_line.kind) {
    case LineKind::kNone:
    case LineKind::kPseudoTerminal:
      return;
    case LineKind::kSerialPort: {
      if (!high) {
        // The goodbye goes out before the modem is told to hang up.
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kDrainLimitMs);
        wait_for_output_taken(deadline);
        wait_for_output_sent(deadline);
      }
      const int dtr = TIOCM_DTR;
      if (::ioctl(g_line.in_fd, high ? TIOCMBIS : TIOCMBIC, &dtr) == 0) return;
      if (!is_loss_errno(errno)) throw_errno(errno, ErrnoContext::kDevice);
      mark_dead();
      return;
    }
    case LineKind::kConnection:
      if (high) return;
      wait_for_output_taken(SteadyClock::now() + std::chrono::milliseconds(kDrainLimitMs));
      if (g_line.dead) return;
      // Hanging up: a socket is shut down for every process that holds it;
      // of a pipe pair only this program's ends can be closed.
      mark_dead();
      if (g_line.in_is_socket) ::shutdown(g_line.in_fd, SHUT_RDWR);
      if (g_line.out_is_socket && g_line.out_fd != g_line.in_fd)
        ::shutdown(g_line.out_fd, SHUT_RDWR);
      if (!g_line.in_is_socket) close_descriptor(g_line.in_fd);
      if (!g_line.out_is_socket) close_descriptor(g_line.out_fd);
      return;
  }
}

int serial_poll_fd() { return g_line.watch_fd; }

void serial_catch_signals() {
  make_wake_pipe();
  set_signal_handler(SIGPIPE, SIG_IGN, false);
}

void serial_note_hangup_signal() {
  const int saved_errno = errno;
  g_hangup_signal = 1;
  if (g_report_on) g_loss_reported = 1;
  wake_self_pipe(g_wake);
  errno = saved_errno;
}

bool serial_hangup_signalled() { return g_hangup_signal != 0; }

}  // namespace mira
