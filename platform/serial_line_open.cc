// serial_line_open.cc: taking over the caller's line: a terminal device
// in the modes the line is driven in, or a connection handed over open, and
// the poll set that watches it (see serial_line.cc).
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/run_error.h"
#include "platform/serial_line_state.h"

namespace mira::line_detail {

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
  add(g_wake.read_fd, EPOLLIN);
}

}  // namespace mira::line_detail

namespace mira {

std::vector<int> serial_handed_descriptors(std::string_view device) {
  for (const std::string_view prefix : {std::string_view("fd:"), std::string_view("telnet:")}) {
    if (!device.starts_with(prefix)) continue;
    int in = -1, out = -1;
    if (!line_detail::parse_descriptors(device.substr(prefix.size()), in, out)) return {};
    return {in, out};
  }
  return {};
}

}  // namespace mira
