// serial_posix.cc: the caller's line over the host's devices (see serial.h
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
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "bridge/serial/poll_io.h"
#include "bridge/serial/serial.h"
#include "platform/run_error.h"
#include "platform/signals.h"

namespace mira {
namespace {

enum class LineKind { kNone, kSerialPort, kPseudoTerminal, kConnection };

// Telnet command bytes (RFC 854) and the options offered at open.
constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                        kSe = 240;
constexpr unsigned char kOptionEcho = 1, kOptionSuppressGoAhead = 3;

// Where one side of one telnet option stands (RFC 1143, without the queue:
// the kit never asks to turn an option off, so WANTNO never arises).
enum class OptionState : unsigned char { kNo, kYes, kWantYes };

// Where the telnet decoder stands between two received bytes.
enum class TelnetState {
  kData,
  kCommand,                // after IAC
  kOption,                 // after IAC WILL/WONT/DO/DONT: the option byte follows
  kSubnegotiation,         // inside IAC SB ... IAC SE
  kSubnegotiationCommand,  // after IAC inside a subnegotiation
};

// The kit holds at most this many received characters; beyond that the
// kernel's buffer fills and its flow control throttles the caller.
constexpr std::size_t kReceiveLimit = 4096;
// A write after POLLOUT of at most PIPE_BUF bytes does not block on a pipe.
constexpr std::size_t kWriteChunk = 4096;
// Output the line has not taken: above kOutputBacklog bytes no received
// characters are handed out; above kOutputLimit bytes more output is dropped.
constexpr std::size_t kOutputBacklog = 4096;
constexpr std::size_t kOutputLimit = 65536;
// While hanging up or closing waits for output to go, the carrier is looked
// at again this often.
constexpr int kSendRecheckMs = 100;
// Flushing input reads what has arrived, but not a stream that never stops.
constexpr int kFlushReads = 64;
// How long DTR low and closing wait for sent bytes to leave the line, and
// how often a serial port's queue is looked at.
constexpr int kDrainLimitMs = 2000;
// Output that the line has not taken any of for this long is held by the
// caller: hanging up and closing wait for it no longer.
constexpr std::chrono::milliseconds kStallLimit{500};
constexpr int kDrainStepMs = 10;

struct Line {
  LineKind kind = LineKind::kNone;
  bool telnet = false;
  int in_fd = -1;
  int out_fd = -1;  // the same as in_fd except for a pipe pair
  bool in_is_socket = false;
  bool out_is_socket = false;
  int handed_fd = -1;  // fd:N of a terminal, reopened as in_fd; closed at close
  int watch_fd = -1;   // the epoll descriptor given out by serial_poll_fd
  bool termios_saved = false;
  termios found{};    // as the line was found, restored at close
  termios current{};  // as set now
  bool dead = false;  // hung up for good: the carrier cannot come back
  std::deque<unsigned char> received;
  std::string output;            // sent, not yet taken by the line
  std::uint32_t in_events = 0;   // what the poll set watches on in_fd
  std::uint32_t out_events = 0;  // and on out_fd, when it is another descriptor
  int found_oob_inline = -1;     // a telnet socket's SO_OOBINLINE as found, -1: not changed
  TelnetState telnet_state = TelnetState::kData;
  unsigned char telnet_command = 0;    // WILL, WONT, DO or DONT, before its option byte
  bool after_cr = false;               // the last data byte was CR: a LF or NUL now is dropped
  std::array<OptionState, 256> us{};   // options on the program's side
  std::array<OptionState, 256> him{};  // options on the client's side
};

Line g_line;
bool g_carrier_watch = false;
// Read by the signal handler, hence sig_atomic_t.
volatile std::sig_atomic_t g_report_on = 0;
volatile std::sig_atomic_t g_loss_reported = 0;
volatile std::sig_atomic_t g_hangup_signal = 0;
volatile std::sig_atomic_t g_wake_write = -1;
int g_wake_read = -1;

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

void make_wake_pipe() {
  if (g_wake_read >= 0) return;
  int p[2];
  if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) throw_errno(errno, ErrnoContext::kDevice);
  g_wake_read = p[0];
  g_wake_write = p[1];
}

void drain_wake_pipe() {
  char buf[64];
  while (::read(g_wake_read, buf, sizeof buf) > 0) {
  }
}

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
std::size_t read_available();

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

void send_waiting();
void add_output(std::string_view bytes);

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

// The options the kit agrees to: on its side it echoes and suppresses
// go-ahead (what it offers at open); on the client's side only suppressing
// go-ahead. Everything else (line mode, window size, terminal type, binary,
// ...) is refused: the program does not do it.
bool we_agree_to_do(unsigned char option) {
  return option == kOptionEcho || option == kOptionSuppressGoAhead;
}
bool we_agree_client_does(unsigned char option) { return option == kOptionSuppressGoAhead; }

void reply_option(unsigned char command, unsigned char option) {
  const char bytes[] = {static_cast<char>(kIac), static_cast<char>(command),
                        static_cast<char>(option)};
  add_output(std::string_view(bytes, sizeof bytes));
}

// Answers a client's WILL, WONT, DO or DONT as RFC 1143 does: a request that
// changes an option's state is answered once, a confirmation of the state
// the option is in (or was asked to go to) is not, so two sides never loop
// and nothing is asked again that nobody asked about.
void answer_option(unsigned char command, unsigned char option) {
  const bool for_us = command == kDo || command == kDont;
  const bool enable = command == kWill || command == kDo;
  OptionState& state = for_us ? g_line.us[option] : g_line.him[option];
  const unsigned char yes = for_us ? kWill : kDo, no = for_us ? kWont : kDont;
  if (enable) {
    if (state == OptionState::kNo) {
      if (for_us ? we_agree_to_do(option) : we_agree_client_does(option)) {
        state = OptionState::kYes;
        reply_option(yes, option);
      } else {
        reply_option(no, option);
      }
    } else {
      state = OptionState::kYes;  // kYes: a confirmation; kWantYes: our offer accepted
    }
  } else {
    // kWantYes: the offer refused, which strictly needs no answer. It gets
    // one all the same: a client that a front end had already told WILL
    // ECHO ignored the offer, and now waits for WONT; a client for whom the
    // option is off ignores the WONT.
    if (state != OptionState::kNo) reply_option(no, option);
    state = OptionState::kNo;
  }
}

// A data byte of a connection (fd: or telnet:). Its clients end a line
// with CR LF, CR NUL or a bare LF (netcat, socat from a cooked terminal):
// each is one Enter, a CR, as the local keyboard takes them.
void receive_connection_byte(unsigned char b) {
  if (g_line.after_cr && (b == '\n' || b == '\0')) {
    g_line.after_cr = false;
    return;
  }
  g_line.after_cr = b == '\r';
  g_line.received.push_back(b == '\n' ? '\r' : b);
}

void decode_telnet(const unsigned char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = bytes[i];
    switch (g_line.telnet_state) {
      case TelnetState::kData:
        if (b == kIac) {
          g_line.telnet_state = TelnetState::kCommand;
        } else {
          receive_connection_byte(b);
        }
        break;
      case TelnetState::kCommand:
        if (b == kIac) {
          g_line.received.push_back(kIac);  // IAC IAC: a data byte 255
          g_line.after_cr = false;
          g_line.telnet_state = TelnetState::kData;
        } else if (b == kSb) {
          g_line.telnet_state = TelnetState::kSubnegotiation;
        } else if (b >= kWill) {
          g_line.telnet_command = b;
          g_line.telnet_state = TelnetState::kOption;
        } else {
          // A two-byte command: NOP, the data mark of a Synch (its urgent
          // byte arrives inline), AYT, GA ...
          g_line.telnet_state = TelnetState::kData;
        }
        break;
      case TelnetState::kOption:
        answer_option(g_line.telnet_command, b);
        g_line.telnet_state = TelnetState::kData;
        break;
      case TelnetState::kSubnegotiation:
        if (b == kIac) g_line.telnet_state = TelnetState::kSubnegotiationCommand;
        break;
      case TelnetState::kSubnegotiationCommand:
        g_line.telnet_state = b == kSe ? TelnetState::kData : TelnetState::kSubnegotiation;
        break;
    }
  }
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
    decode_telnet(buf, n);
    if (!g_line.output.empty()) send_waiting();  // the answers to the client's requests
  } else if (g_line.kind == LineKind::kConnection) {
    for (std::size_t i = 0; i < n; ++i) receive_connection_byte(buf[i]);
  } else {
    g_line.received.insert(g_line.received.end(), buf, buf + n);
  }
  return n;
}

// Tells the poll set what to wake for: input, unless the output backlog is
// full; room on the line, while output waits.
void update_interest() {
  if (g_line.watch_fd < 0 || g_line.dead) return;
  const std::uint32_t out = g_line.output.empty() ? 0u : std::uint32_t{EPOLLOUT};
  std::uint32_t in = EPOLLRDHUP;
  if (g_line.output.size() < kOutputBacklog) in |= EPOLLIN;
  if (g_line.out_fd == g_line.in_fd) in |= out;
  auto modify = [](int fd, std::uint32_t events, std::uint32_t& watched) {
    if (events == watched) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    if (::epoll_ctl(g_line.watch_fd, EPOLL_CTL_MOD, fd, &ev) == 0) watched = events;
  };
  modify(g_line.in_fd, in, g_line.in_events);
  if (g_line.out_fd != g_line.in_fd) modify(g_line.out_fd, out, g_line.out_events);
}

// Writes as much of the waiting output as the line takes now, without
// waiting. A line found dead drops what waits and raises the carrier-loss
// report if it is on, as a send that met the dead line would.
void send_waiting() {
  while (!g_line.output.empty() && !g_line.dead) {
    pollfd p{g_line.out_fd, POLLOUT, 0};
    poll_retry(&p, 1, 0);
    if (p.revents & POLLNVAL) throw_run_error(kDeviceIoError);
    if (p.revents & (POLLERR | POLLHUP)) {
      mark_dead();
      break;
    }
    if ((p.revents & POLLOUT) == 0) break;
    const std::size_t n = std::min(g_line.output.size(), kWriteChunk);
    const ssize_t put = g_line.out_is_socket ? ::send(g_line.out_fd, g_line.output.data(), n,
                                                      MSG_DONTWAIT | MSG_NOSIGNAL)
                                             : ::write(g_line.out_fd, g_line.output.data(), n);
    if (put > 0) {
      g_line.output.erase(0, static_cast<std::size_t>(put));
    } else if (put == 0) {
      mark_dead();  // claims room but takes nothing: not a line that carries a caller
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else if (errno != EINTR) {
      if (!is_loss_errno(errno)) throw_errno(errno, ErrnoContext::kDevice);
      mark_dead();
    }
  }
  if (g_line.dead && !g_line.output.empty()) {
    g_line.output.clear();
    raise_loss_report();
  }
  update_interest();
}

// Adds bytes to the output as they go on the wire; beyond the limit they
// are dropped.
void add_output(std::string_view bytes) {
  const std::size_t room =
      g_line.output.size() < kOutputLimit ? kOutputLimit - g_line.output.size() : 0;
  g_line.output.append(bytes.substr(0, std::min(room, bytes.size())));
}

// Adds text as the line needs it: on telnet a data byte 255 goes doubled.
void add_text(std::string_view text) {
  if (!g_line.telnet) return add_output(text);
  std::string framed;
  framed.reserve(text.size() + 8);
  for (const char ch : text) {
    framed.push_back(ch);
    if (static_cast<unsigned char>(ch) == kIac) framed.push_back(ch);
  }
  add_output(framed);
}

void send_text_now(std::string_view text) {
  if (carrier_gone()) {
    raise_loss_report();
    return;
  }
  add_text(text);
  send_waiting();
}

using SteadyClock = std::chrono::steady_clock;

int ms_until(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits, up to the deadline, until the waiting output has been taken by the
// line: as long as the line keeps taking it (a slow line), but not for a
// caller who holds it (XOFF) or does not read: a stall of kStallLimit ends
// the wait. So does a hang-up signal.
void wait_for_output_taken(SteadyClock::time_point deadline) {
  std::size_t waiting = g_line.output.size();
  auto moved = SteadyClock::now();
  for (;;) {
    send_waiting();
    if (g_line.output.empty() || g_line.dead || g_hangup_signal) return;
    if (g_line.output.size() != waiting) {
      waiting = g_line.output.size();
      moved = SteadyClock::now();
    }
    const int left = std::min(ms_until(deadline), ms_until(moved + kStallLimit));
    if (left == 0) return;
    pollfd p[2] = {{g_line.out_fd, POLLOUT, 0}, {g_wake_read, POLLIN, 0}};
    poll_retry(p, 2, std::min(left, kSendRecheckMs));
  }
}

void apply_termios() {
  if (::tcsetattr(g_line.in_fd, TCSANOW, &g_line.current) == 0) return;
  if (!is_loss_errno(errno)) throw_errno(errno, ErrnoContext::kDevice);
  mark_dead();
}

// CLOCAL cleared makes the kernel watch DCD and hang the port up when the
// carrier drops; set, it ignores the modem lines (a cable without DCD).
void set_clocal_for_watch() {
  if (g_carrier_watch)
    g_line.current.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  else
    g_line.current.c_cflag |= CLOCAL;
}

speed_t speed_constant(int speed) {
  struct Rate {
    int bits_per_second;
    speed_t constant;
  };
  static constexpr Rate kRates[] = {
      {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
      {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
      {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
      {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
  };
  for (const Rate& r : kRates)
    if (r.bits_per_second == speed) return r.constant;
  return B0;
}

// The modes the kit drives a terminal line in: raw (every byte passes as it
// is, both ways), the flow control asked for, HUPCL off so that closing
// leaves DTR as last set, and speed and character format as found unless a
// speed is given.
termios line_modes(const termios& found, int data_bits, int parity, int speed, int flow) {
  termios t = found;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY | IUCLC | IMAXBEL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CRTSCTS);
  t.c_cflag |= CREAD;
  if (flow & 1) t.c_iflag |= IXON | IXOFF;
  if (flow & 2) t.c_cflag |= CRTSCTS;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (speed != 0) {
    ::cfsetispeed(&t, speed_constant(speed));
    ::cfsetospeed(&t, speed_constant(speed));
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD);
    t.c_cflag |= kSizes[data_bits - 5];
    if (parity == 1) t.c_cflag |= PARENB | PARODD;
    if (parity == 2) t.c_cflag |= PARENB;
  }
  return t;
}

// Takes over an open terminal descriptor as the line.
void take_terminal(int fd, int data_bits, int parity, int speed, int flow) {
  g_line.in_fd = g_line.out_fd = fd;
  if (!::isatty(fd) || ::tcgetattr(fd, &g_line.found) != 0) fail_open(kDeviceUnavailable);
  g_line.termios_saved = true;
  int lines = 0;
  g_line.kind =
      ::ioctl(fd, TIOCMGET, &lines) == 0 ? LineKind::kSerialPort : LineKind::kPseudoTerminal;
  g_line.current = line_modes(g_line.found, data_bits, parity, speed, flow);
  if (g_line.kind == LineKind::kSerialPort) set_clocal_for_watch();
  if (::tcsetattr(fd, TCSANOW, &g_line.current) != 0) fail_open(kDeviceUnavailable);
}

// Parses "N" or "R,W" (decimal descriptor numbers).
bool parse_descriptors(std::string_view text, int& in, int& out) {
  const char* p = text.data();
  const char* end = p + text.size();
  auto number = [&](int& value) {
    if (p == end || *p < '0' || *p > '9') return false;
    const auto r = std::from_chars(p, end, value);
    if (r.ec != std::errc{}) return false;
    p = r.ptr;
    return true;
  };
  if (!number(in)) return false;
  out = in;
  if (p != end && *p == ',') {
    ++p;
    if (!number(out)) return false;
  }
  return p == end;
}

bool has_access(int fd, int mode) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int acc = flags & O_ACCMODE;
  return acc == O_RDWR || acc == mode;
}

bool is_socket_fd(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool is_fifo_fd(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// fd:N / fd:R,W / telnet:N / telnet:R,W.
void take_connection(std::string_view descriptors, bool telnet, int data_bits, int parity,
                     int speed, int flow) {
  int in = -1, out = -1;
  if (!parse_descriptors(descriptors, in, out) || !has_access(in, O_RDONLY) ||
      !has_access(out, O_WRONLY))
    throw_run_error(kDeviceUnavailable);
  if (in == out && !telnet && ::isatty(in)) {
    // A terminal handed over: a descriptor of its own (opened through
    // /proc) lets the kit use non-blocking I/O without changing the flags of
    // the one the BBS shares.
    const std::string path = "/proc/self/fd/" + std::to_string(in);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw_run_error(kDeviceUnavailable);
    take_terminal(fd, data_bits, parity, speed, flow);
    g_line.handed_fd = in;
    return;
  }
  const bool in_socket = is_socket_fd(in), out_socket = is_socket_fd(out);
  // One descriptor must be a socket; a pair may be pipes or sockets.
  if (in == out ? !in_socket : (!in_socket && !is_fifo_fd(in)) || (!out_socket && !is_fifo_fd(out)))
    throw_run_error(kDeviceUnavailable);
  g_line.kind = LineKind::kConnection;
  g_line.telnet = telnet;
  if (telnet && in_socket) {
    // A client's Synch sends its data mark as TCP urgent data: taken inline,
    // the mark is decoded as the telnet command it is instead of being held
    // apart from the stream. The socket's setting is put back at close.
    int on = 0;
    socklen_t len = sizeof on;
    if (::getsockopt(in, SOL_SOCKET, SO_OOBINLINE, &on, &len) == 0 && on == 0) {
      on = 1;
      if (::setsockopt(in, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on) == 0)
        g_line.found_oob_inline = 0;
    }
  }
  g_line.in_fd = in;
  g_line.out_fd = out;
  g_line.in_is_socket = in_socket;
  g_line.out_is_socket = out_socket;
}

// The host device of COM port n, empty when there is none.
std::string device_of_port(int port) {
  if (port < 0) return "";
  const char* named = std::getenv(("MIRA_COM" + std::to_string(port)).c_str());
  if (named != nullptr && *named != '\0') return named;
  if (port >= 1 && port <= 4) return "/dev/ttyS" + std::to_string(port - 1);
  return "";
}

void start_watching() {
  g_line.watch_fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (g_line.watch_fd < 0) fail_open(error_number_for_errno(errno, ErrnoContext::kDevice));
  auto add = [](int fd, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    if (::epoll_ctl(g_line.watch_fd, EPOLL_CTL_ADD, fd, &ev) != 0) fail_open(kDeviceUnavailable);
  };
  g_line.in_events = EPOLLIN | EPOLLRDHUP;
  add(g_line.in_fd, g_line.in_events);
  if (g_line.out_fd != g_line.in_fd) add(g_line.out_fd, 0);  // EPOLLERR: the reader went
  add(g_wake_read, EPOLLIN);
}

// Waits, up to the deadline, until the port has sent what was written to
// it: a write returns once the bytes are in the kernel's buffer, and at 2400
// bit/s a line of text takes a fifth of a second to leave. Flow control that
// holds the output for good ends the wait at its limit.
void wait_for_output_sent(SteadyClock::time_point deadline) {
  while (ms_until(deadline) > 0) {
    int queued = 0;
    if (::ioctl(g_line.in_fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, kDrainStepMs);
  }
}

extern "C" void on_hangup_signal(int) { serial_note_hangup_signal(); }

}  // namespace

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
    for (const unsigned char option : {kOptionEcho, kOptionSuppressGoAhead}) {
      g_line.us[option] = OptionState::kWantYes;
      reply_option(kWill, option);
    }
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

bool serial_remote_echo() { return !g_line.telnet || g_line.us[kOptionEcho] != OptionState::kNo; }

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
  set_signal_handler(SIGHUP, on_hangup_signal, true);
  set_signal_handler(SIGTERM, on_hangup_signal, true);
}

void serial_note_hangup_signal() {
  const int saved_errno = errno;
  g_hangup_signal = 1;
  if (g_report_on) g_loss_reported = 1;
  if (g_wake_write >= 0) {
    const char b = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(g_wake_write, &b, 1);
  }
  errno = saved_errno;
}

bool serial_hangup_signalled() { return g_hangup_signal != 0; }

}  // namespace mira
