// serial_test.cc: the line kit over real pseudo-terminals, socket pairs,
// pipes and loopback TCP, with the test at the caller's end.
#include "platform/serial_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/run_error.h"
#include "platform/signals.h"
#include "tests/support/line_pair.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

using namespace std::literals;
using Clock = std::chrono::steady_clock;

using Pty = testing::PseudoTerminal;

Pty open_pty() { return testing::open_pseudo_terminal(false); }

int open_slave(const Pty& p) { return ::open(p.slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }

testing::TcpConnection tcp_connection() { return testing::open_loopback_connection(); }

bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

int ms_left(Clock::time_point deadline) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

void put(int fd, std::string_view bytes) {
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
}

// What the caller's end receives within a second, up to `want` bytes.
std::string receive(int fd, std::size_t want) {
  std::string got;
  const auto deadline = Clock::now() + 1s;
  while (got.size() < want && readable(fd, std::max(0, ms_left(deadline)))) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, want - got.size()));
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// The keys the kit hands out until `last` came (or a second passed).
std::string keys_until(char last) {
  std::string keys;
  const auto deadline = Clock::now() + 1s;
  while (keys.empty() || keys.back() != last) {
    if (serial_chars_waiting()) {
      keys.push_back(static_cast<char>(serial_read_char()));
    } else if (ms_left(deadline) <= 0) {
      break;
    } else {
      readable(serial_poll_fd(), ms_left(deadline));
    }
  }
  return keys;
}

// Sends `sent` from the caller's end twice, once whole (then "." to mark its
// end) and once a byte at a time, and expects `keys` from the kit each time.
void expect_keys_whole_and_byte_by_byte(int client, std::string_view sent, std::string_view keys) {
  put(client, std::string(sent) + ".");
  EXPECT_EQ(std::string(keys) + ".", keys_until('.'));
  std::string one_by_one;
  for (const char b : sent) {
    put(client, std::string_view(&b, 1));
    ASSERT_TRUE(readable(serial_poll_fd(), 1000));
    while (serial_chars_waiting()) one_by_one.push_back(static_cast<char>(serial_read_char()));
  }
  EXPECT_EQ(keys, one_by_one);
}

int open_fd_count() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The error number serial_open raises, 0 when it opens.
int open_error(int port, FlowControl flow = FlowControl::kNone) {
  return testing::error_of([&] { serial_open(port, 8, 0, 0, flow); });
}

class SerialTest : public ::testing::Test {
 public:
  void SetUp() override {
    serial_set_carrier_watch(false);
    serial_set_loss_report(false);
  }
  void TearDown() override {
    serial_close();
    ::unsetenv("MIRA_COM1");
    for (const int fd : caller_fds_) ::close(fd);
  }
  // Opens COM1 on the device, as the bridge does.
  void open_line(const std::string& device, FlowControl flow = FlowControl::kNone) {
    ::setenv("MIRA_COM1", device.c_str(), 1);
    serial_open(1, 8, 0, 0, flow);
  }
  // A descriptor the test holds (the caller's end), closed at the end.
  int caller(int fd) {
    caller_fds_.push_back(fd);
    return fd;
  }
  // Closes a caller's descriptor now: the caller hangs up.
  void hang_up(int fd) {
    std::erase(caller_fds_, fd);
    ::close(fd);
  }
  std::vector<int> caller_fds_;
};

TEST_F(SerialTest, DeviceUnavailableForWhatCannotCarryACall) {
  testing::TempDir dir;
  testing::write_file(dir.file("plain"), "not a device");
  const int file_fd = caller(::open(dir.file("plain").c_str(), O_RDWR | O_CLOEXEC));
  int p[2];
  ASSERT_EQ(0, ::pipe2(p, O_CLOEXEC));
  caller(p[0]);
  caller(p[1]);
  const Pty pty = open_pty();
  caller(pty.master);
  const int slave_fd = caller(open_slave(pty));
  struct Case {
    const char* why;
    std::string device;
  };
  const Case kCases[] = {
      {"no such device", "/nonexistent/ttyS9"},
      {"a file, not a terminal", dir.file("plain")},
      {"no descriptor number", "fd:"},
      {"not a number", "fd:x"},
      {"signed number", "fd:-1"},
      {"pair without its second number", "fd:" + std::to_string(p[0]) + ","},
      {"descriptor not open", "fd:9999"},
      {"descriptor of a file", "fd:" + std::to_string(file_fd)},
      {"one pipe end alone", "fd:" + std::to_string(p[0])},
      {"pipe pair the wrong way round", "fd:" + std::to_string(p[1]) + "," + std::to_string(p[0])},
      {"telnet on a terminal", "telnet:" + std::to_string(slave_fd)},
  };
  open_error(9);  // the kit's wake-up pipe is made once, at the first open
  const int fds_before = open_fd_count();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    ::setenv("MIRA_COM1", c.device.c_str(), 1);
    EXPECT_EQ(kDeviceUnavailable, open_error(1));
    EXPECT_FALSE(serial_is_open());
    EXPECT_EQ(-1, serial_poll_fd());
    EXPECT_EQ(fds_before, open_fd_count());  // nothing left open
  }
  ::unsetenv("MIRA_COM9");
  EXPECT_EQ(kDeviceUnavailable, open_error(9));  // beyond COM4 without a device named
  EXPECT_EQ(kDeviceUnavailable, open_error(-1));
  EXPECT_EQ(kIllegalFunctionCall,
            open_error(1, static_cast<FlowControl>(4)));  // no flow-control code 4
}

TEST_F(SerialTest, AnyPortNumberOpensTheDeviceTheEnvironmentNames) {
  const Pty com2 = open_pty(), com7 = open_pty();
  caller(com2.master);
  caller(com7.master);
  ::setenv("MIRA_COM2", com2.slave_path.c_str(), 1);
  ::setenv("MIRA_COM7", com7.slave_path.c_str(), 1);
  serial_open(7, 8, 0, 0, FlowControl::kNone);
  serial_send_text("seven");
  EXPECT_EQ("seven", receive(com7.master, 5));
  serial_open(2, 8, 0, 0, FlowControl::kNone);  // opening again closes COM7 first
  serial_send_text("two");
  EXPECT_EQ("two", receive(com2.master, 3));
  ::unsetenv("MIRA_COM2");
  ::unsetenv("MIRA_COM7");
}

TEST_F(SerialTest, PseudoTerminalPassesEveryByteUnchanged) {
  const Pty pty = open_pty();
  caller(pty.master);
  open_line(pty.slave_path);
  // Enter, ^C, XON, XOFF, DEL, 255: none of them edited, signalled or eaten.
  const std::string typed = "Y\r\x03\x11\x13\x7f\xff\n."s;
  put(pty.master, typed);
  EXPECT_EQ(typed, keys_until('.'));
  const std::string text = "Prompt (  )\rPrompt (\r\n\n\x00\xff"s;
  serial_send_text(text);
  serial_send_char('!');
  EXPECT_EQ(text + "!", receive(pty.master, text.size() + 1));
}

TEST_F(SerialTest, SetsRawModesAndGivesTheFoundOnesBackAtClose) {
  struct Case {
    FlowControl flow;
    int speed;
    bool xon;
    bool cts;
  };
  const Case kCases[] = {
      {FlowControl::kNone, 0, false, false},    {FlowControl::kXonXoff, 0, true, false},
      {FlowControl::kCts, 0, false, true},      {FlowControl::kCtsAndXonXoff, 0, true, true},
      {FlowControl::kNone, 9600, false, false},  // a speed sets speed and character format
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.flow));
    SCOPED_TRACE(c.speed);
    const Pty pty = open_pty();
    caller(pty.master);
    const int probe = caller(open_slave(pty));  // the BBS's view of the port
    termios found{};
    ASSERT_EQ(0, ::tcgetattr(probe, &found));
    // (A pseudo-terminal keeps its speed but always has 8 bits, no parity.)
    ::cfsetspeed(&found, B2400);
    found.c_cflag |= HUPCL;
    found.c_lflag |= ICANON | ECHO | ISIG;
    found.c_iflag |= ICRNL;
    found.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(0, ::tcsetattr(probe, TCSANOW, &found));
    ASSERT_EQ(0, ::tcgetattr(probe, &found));

    ::setenv("MIRA_COM1", pty.slave_path.c_str(), 1);
    serial_open(1, 8, 0, c.speed, c.flow);
    termios t{};
    ASSERT_EQ(0, ::tcgetattr(probe, &t));
    EXPECT_EQ(c.speed ? B9600 : B2400, ::cfgetospeed(&t));
    EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(0u, t.c_iflag & ICRNL);
    EXPECT_EQ(0u, t.c_oflag & OPOST);
    EXPECT_EQ(0u, t.c_cflag & HUPCL);  // closing must not drop DTR
    EXPECT_EQ(c.xon, (t.c_iflag & IXON) != 0);
    EXPECT_EQ(c.xon, (t.c_iflag & IXOFF) != 0);
    EXPECT_EQ(c.cts, (t.c_cflag & CRTSCTS) != 0);

    serial_close();
    ASSERT_EQ(0, ::tcgetattr(probe, &t));
    EXPECT_EQ(found.c_iflag, t.c_iflag);
    EXPECT_EQ(found.c_oflag, t.c_oflag);
    EXPECT_EQ(found.c_lflag, t.c_lflag);
    EXPECT_EQ(found.c_cflag & ~static_cast<tcflag_t>(HUPCL), t.c_cflag);
    EXPECT_EQ(B2400, ::cfgetospeed(&t));
  }
}

// Sends XOFF from the caller's end of a pseudo-terminal and waits until the
// terminal has stopped its output.
::testing::AssertionResult hold_output(const Pty& pty, int probe) {
  put(pty.master, "\x13");
  pollfd p{probe, POLLOUT, 0};
  for (int i = 0; i < 200 && ::poll(&p, 1, 0) == 1; ++i) std::this_thread::sleep_for(5ms);
  if (::poll(&p, 1, 0) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the terminal did not stop its output";
}

TEST_F(SerialTest, OutputHeldByXoffWaitsInTheKitAndGoesOnXon) {
  const Pty pty = open_pty();
  caller(pty.master);
  const int probe = caller(open_slave(pty));
  open_line(pty.slave_path, FlowControl::kXonXoff);
  ASSERT_TRUE(hold_output(pty, probe));
  serial_send_text("held");  // returns: nothing waits for the caller
  serial_send_char('!');
  EXPECT_EQ("", receive(pty.master, 5));
  EXPECT_FALSE(readable(serial_poll_fd(), 0));    // a waiting program sleeps
  put(pty.master, "\x11");                        // XON
  EXPECT_TRUE(readable(serial_poll_fd(), 1000));  // and wakes when the line takes output
  EXPECT_FALSE(serial_chars_waiting());           // XOFF and XON are not keys
  EXPECT_EQ("held!", receive(pty.master, 5));
  EXPECT_FALSE(readable(serial_poll_fd(), 0));

  // Closing gives held output its time to go: the door finds the caller's
  // screen complete.
  ASSERT_TRUE(hold_output(pty, probe));
  serial_send_text("Now loading");
  std::thread xon([&] {
    std::this_thread::sleep_for(100ms);
    put(pty.master, "\x11");
  });
  serial_close();
  xon.join();
  EXPECT_EQ("Now loading", receive(pty.master, 11));
}

TEST_F(SerialTest, CallerWhoDoesNotReadHoldsTheOutputNotTheProgram) {
  int s[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s));
  const int peer = caller(s[1]);
  const int small = 4096;
  ::setsockopt(s[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::size_t filled = 0;
  const std::string block(4096, 'x');
  for (ssize_t n; (n = ::send(s[0], block.data(), block.size(), MSG_DONTWAIT)) > 0;)
    filled += static_cast<std::size_t>(n);
  open_line("fd:" + std::to_string(s[0]));
  serial_set_carrier_watch(true);
  serial_set_loss_report(true);
  serial_send_text(std::string(100000, 'y'));  // kept, up to 64 KiB
  put(peer, "k.");
  // The keys wait while the echo they would cause could not be sent, and
  // they do not wake a waiting program over and over.
  EXPECT_FALSE(readable(serial_poll_fd(), 100));
  EXPECT_FALSE(serial_chars_waiting());
  EXPECT_FALSE(serial_carrier_lost());

  // The caller reads: the output goes, as much as was kept, then the keys.
  std::string got;
  const auto deadline = Clock::now() + 5s;
  while (got.size() < filled + 65536 && ms_left(deadline) > 0) {
    readable(serial_poll_fd(), 10);
    serial_carrier_lost();  // looking at the line sends what waits
    char buf[65536];
    const ssize_t n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(std::string(filled, 'x') + std::string(65536, 'y'), got);
  EXPECT_EQ("k.", keys_until('.'));

  // Output held again, and the caller hangs up: the loss is reported.
  while (::send(s[0], block.data(), block.size(), MSG_DONTWAIT) > 0) {
  }
  serial_send_text("held");
  hang_up(peer);
  EXPECT_TRUE(readable(serial_poll_fd(), 1000));
  EXPECT_TRUE(serial_carrier_lost());
  EXPECT_TRUE(serial_loss_reported());
}

// One kind of line: how to make it (the device text) and how its caller
// hangs up.
struct LineKind {
  const char* name;
  std::function<std::string(SerialTest&, std::function<void()>&)> make;
};

TEST_F(SerialTest, HangUpOnEveryKindOfLineIsCarrierLoss) {
  const LineKind kKinds[] = {
      {"pseudo-terminal",
       [](SerialTest& t, std::function<void()>& hang) {
         const Pty pty = open_pty();
         const int m = t.caller(pty.master);
         hang = [&t, m] { t.hang_up(m); };
         return pty.slave_path;
       }},
      {"terminal handed over as fd:N",
       [](SerialTest& t, std::function<void()>& hang) {
         const Pty pty = open_pty();
         const int m = t.caller(pty.master);
         hang = [&t, m] { t.hang_up(m); };
         return "fd:" + std::to_string(open_slave(pty));
       }},
      {"socket fd:N",
       [](SerialTest& t, std::function<void()>& hang) {
         int s[2];
         ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s);
         const int peer = t.caller(s[1]);
         hang = [&t, peer] { t.hang_up(peer); };
         return "fd:" + std::to_string(s[0]);
       }},
      {"pipe pair fd:R,W",
       [](SerialTest& t, std::function<void()>& hang) {
         int in[2], out[2];
         if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
           ADD_FAILURE() << "pipe2: " << std::strerror(errno);
         const int w = t.caller(in[1]), r = t.caller(out[0]);
         hang = [&t, w, r] {
           t.hang_up(w);
           t.hang_up(r);
         };
         return "fd:" + std::to_string(in[0]) + "," + std::to_string(out[1]);
       }},
      {"telnet over TCP",
       [](SerialTest& t, std::function<void()>& hang) {
         const auto [server, client] = tcp_connection();
         const int c = t.caller(client);
         hang = [&t, c] { t.hang_up(c); };
         return "telnet:" + std::to_string(server);
       }},
  };
  for (const LineKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    std::function<void()> caller_hangs_up;
    open_line(kind.make(*this, caller_hangs_up));
    serial_set_carrier_watch(true);
    serial_set_loss_report(false);
    EXPECT_FALSE(serial_carrier_lost());
    EXPECT_FALSE(serial_chars_waiting());
    EXPECT_FALSE(readable(serial_poll_fd(), 0));

    caller_hangs_up();
    EXPECT_TRUE(readable(serial_poll_fd(), 1000));  // a waiting program wakes
    EXPECT_FALSE(serial_chars_waiting());
    EXPECT_FALSE(serial_loss_reported());  // the report is off
    EXPECT_TRUE(serial_carrier_lost());
    EXPECT_FALSE(readable(serial_poll_fd(), 0));  // and does not wake again for it

    serial_set_loss_report(true);
    EXPECT_FALSE(serial_chars_waiting());
    EXPECT_TRUE(serial_loss_reported());
    serial_set_carrier_watch(false);
    EXPECT_FALSE(serial_carrier_lost());  // with the watch off the carrier is never lost
    serial_close();
  }
}

TEST_F(SerialTest, DtrLowHangsUpAConnectionButNotAPseudoTerminal) {
  {
    SCOPED_TRACE("socket");
    int s[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s));
    const int peer = caller(s[1]);
    open_line("fd:" + std::to_string(s[0]));
    serial_set_carrier_watch(true);
    serial_set_dtr(false);
    char b;
    EXPECT_EQ(0, ::read(peer, &b, 1));  // end of stream at the caller's end
    EXPECT_TRUE(serial_carrier_lost());
    serial_set_dtr(true);  // cannot bring a caller back
    EXPECT_TRUE(serial_carrier_lost());
    serial_close();
  }
  {
    SCOPED_TRACE("socket whose caller reads late: the goodbye goes first");
    int s[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s));
    const int peer = caller(s[1]);
    const std::string block(4096, 'x');
    while (::send(s[0], block.data(), block.size(), MSG_DONTWAIT) > 0) {
    }
    open_line("fd:" + std::to_string(s[0]));
    serial_send_text("Goodbye.");
    std::string got;
    std::thread reader([&] {
      std::this_thread::sleep_for(100ms);
      char buf[4096];
      for (ssize_t n; (n = ::read(peer, buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    });
    serial_set_dtr(false);
    reader.join();
    EXPECT_TRUE(got.ends_with("xGoodbye.")) << got.substr(got.size() - 20);
    serial_close();
  }
  {
    SCOPED_TRACE("pipe pair");
    int in[2], out[2];
    ASSERT_EQ(0, ::pipe2(in, O_CLOEXEC));
    ASSERT_EQ(0, ::pipe2(out, O_CLOEXEC));
    caller(in[1]);
    const int r = caller(out[0]);
    open_line("fd:" + std::to_string(in[0]) + "," + std::to_string(out[1]));
    serial_set_carrier_watch(true);
    serial_set_dtr(false);
    char b;
    EXPECT_EQ(0, ::read(r, &b, 1));
    EXPECT_TRUE(serial_carrier_lost());
    serial_close();
  }
  {
    SCOPED_TRACE("pseudo-terminal");
    const Pty pty = open_pty();
    caller(pty.master);
    open_line(pty.slave_path);
    serial_set_carrier_watch(true);
    serial_set_dtr(false);
    EXPECT_FALSE(serial_carrier_lost());
    serial_send_text("still here");
    EXPECT_EQ("still here", receive(pty.master, 10));
  }
}

TEST_F(SerialTest, HandedOverDescriptorsKeepTheirFileFlags) {
  int s[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s));
  const int peer = caller(s[1]);
  const Pty pty = open_pty();
  caller(pty.master);
  const std::pair<int, int> handed[] = {{s[0], peer}, {open_slave(pty), pty.master}};
  for (const auto& [fd, other_end] : handed) {
    const int bbs_copy = caller(::dup(fd));  // the BBS's descriptor shares the flags
    const int flags = ::fcntl(bbs_copy, F_GETFL);
    open_line("fd:" + std::to_string(fd));
    put(other_end, "k.");
    EXPECT_EQ("k.", keys_until('.'));
    serial_send_text("ok");
    EXPECT_EQ("ok", receive(other_end, 2));
    serial_close();
    EXPECT_EQ(flags, ::fcntl(bbs_copy, F_GETFL));
  }
}

TEST_F(SerialTest, FlushInputDiscardsWhatHasArrived) {
  {
    SCOPED_TRACE("pseudo-terminal");
    const Pty pty = open_pty();
    caller(pty.master);
    open_line(pty.slave_path);
    put(pty.master, "typed ahead");
    ASSERT_TRUE(readable(serial_poll_fd(), 1000));
    serial_flush_input();
    EXPECT_FALSE(serial_chars_waiting());
    put(pty.master, "Y.");
    EXPECT_EQ("Y.", keys_until('.'));
    serial_close();
  }
  {
    SCOPED_TRACE("telnet, flushed in the middle of a command");
    const auto [server, client] = tcp_connection();
    caller(client);
    open_line("telnet:" + std::to_string(server));
    put(client, "typed\xff");
    ASSERT_TRUE(readable(serial_poll_fd(), 1000));
    serial_chars_waiting();  // some of it may be in the kit already
    serial_flush_input();
    EXPECT_FALSE(serial_chars_waiting());
    put(client, "\xfb\x01Y.");  // the rest of IAC WILL ECHO, then keys
    EXPECT_EQ("Y.", keys_until('.'));
  }
  serial_close();
  serial_flush_input();  // no line: nothing to do, no error
}

TEST_F(SerialTest, TelnetOffersEchoAndDoublesByte255) {
  const auto [server, client] = tcp_connection();
  caller(client);
  open_line("telnet:" + std::to_string(server));
  // IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD: the client goes character at a
  // time and leaves the echo to the program.
  EXPECT_EQ("\xff\xfb\x01\xff\xfb\x03", receive(client, 6));
  serial_send_text(
      "A\xff"
      "B");
  serial_send_char(255);
  EXPECT_EQ(
      "A\xff\xff"
      "B\xff\xff",
      receive(client, 6));
}

TEST_F(SerialTest, TelnetCommandsAreNeverKeys) {
  struct Case {
    const char* why;
    std::string_view sent;
    std::string_view keys;
  };
  const Case kCases[] = {
      {"option negotiation", "\xff\xfb\x01\xff\xfd\x03\xff\xfc\x22\xff\xfe\x18Y"sv, "Y"sv},
      {"subnegotiation", "\xff\xfa\x18\x00xterm\xff\xf0N"sv, "N"sv},
      {"IAC IAC inside a subnegotiation", "\xff\xfa\x1f\x00\xff\xff\x00\x18\xff\xf0Y"sv, "Y"sv},
      {"two-byte commands", "\xff\xf1\xff\xf6\xff\xf9Y"sv, "Y"sv},
      {"IAC IAC is data 255", "\xff\xff"sv, "\xff"sv},
      {"CR LF after a command", "\xff\xf1\r\n"sv, "\r"sv},
  };
  const auto [server, client] = tcp_connection();
  caller(client);
  open_line("telnet:" + std::to_string(server));
  receive(client, 6);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    expect_keys_whole_and_byte_by_byte(client, c.sent, c.keys);
  }
}

// A caller's client ends a line as its terminal does: CR LF, CR NUL or a
// bare LF (netcat, socat from a cooked terminal). On a connection each is
// one Enter, whether the bytes come together or one by one.
TEST_F(SerialTest, EveryLineEndIsOneEnterOnAConnection) {
  struct Case {
    const char* why;
    std::string_view sent;
    std::string_view keys;
  };
  const Case kCases[] = {
      {"CR LF", "Y\r\n"sv, "Y\r"sv},       {"CR NUL", "Y\r\0"sv, "Y\r"sv},
      {"LF alone", "Y\n"sv, "Y\r"sv},      {"two Enters", "\r\n\r\0"sv, "\r\r"sv},
      {"LF LF", "\n\n"sv, "\r\r"sv},       {"CR then a key", "\rA"sv, "\rA"sv},
      {"NUL alone stays", "\0"sv, "\0"sv},
  };
  for (const char* kind : {"fd:", "telnet:"}) {
    SCOPED_TRACE(kind);
    const auto [server, client] = tcp_connection();
    caller(client);
    open_line(kind + std::to_string(server));
    if (std::string_view(kind) == "telnet:") receive(client, 6);
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.why);
      expect_keys_whole_and_byte_by_byte(client, c.sent, c.keys);
    }
    serial_close();
  }
}

TEST_F(SerialTest, TelnetOptionRequestsAreAnsweredOnce) {
  // IAC, DONT, DO, WONT, WILL; options ECHO, SUPPRESS-GO-AHEAD, LINEMODE,
  // NAWS. Each case starts after the client has accepted the offer (DO ECHO,
  // DO SGA), unless it says otherwise.
  struct Case {
    const char* why;
    bool offer_accepted;
    std::string_view sent;
    std::string_view answer;
    bool echoes;  // serial_remote_echo afterwards
  };
  const Case kCases[] = {
      {"offer accepted: nothing to answer", true, ""sv, ""sv, true},
      {"a confirmation is not answered", true, "\xff\xfd\x01\xff\xfd\x03"sv, ""sv, true},
      {"DONT ECHO: WONT ECHO, once", true, "\xff\xfe\x01\xff\xfe\x01"sv, "\xff\xfc\x01"sv, false},
      // Answered, for a client that took WILL ECHO from a front end before.
      {"offer refused", false, "\xff\xfe\x01\xff\xfe\x01"sv, "\xff\xfc\x01"sv, false},
      {"echo off and on again", true, "\xff\xfe\x01\xff\xfd\x01"sv, "\xff\xfc\x01\xff\xfb\x01"sv,
       true},
      {"mode line: DONT SGA, WILL LINEMODE, DONT ECHO", true,
       "\xff\xfe\x03\xff\xfb\x22\xff\xfe\x01"sv, "\xff\xfc\x03\xff\xfe\x22\xff\xfc\x01"sv, false},
      {"what the program does not do is refused", true, "\xff\xfb\x1f\xff\xfd\x22"sv,
       "\xff\xfe\x1f\xff\xfc\x22"sv, true},
      {"the client's go-ahead suppression is welcome", true, "\xff\xfb\x03\xff\xfb\x03"sv,
       "\xff\xfd\x03"sv, true},
      {"turning off what is off needs no answer", true, "\xff\xfc\x22\xff\xfe\x22"sv, ""sv, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    const auto [server, client] = tcp_connection();
    caller(client);
    open_line("telnet:" + std::to_string(server));
    ASSERT_EQ("\xff\xfb\x01\xff\xfb\x03", receive(client, 6));
    if (c.offer_accepted) put(client, "\xff\xfd\x01\xff\xfd\x03");
    put(client, std::string(c.sent) + ".");
    EXPECT_EQ(".", keys_until('.'));
    serial_send_text("!");  // after the answers, if any
    EXPECT_EQ(std::string(c.answer) + "!", receive(client, c.answer.size() + 1));
    EXPECT_EQ(c.echoes, serial_remote_echo());
    serial_close();
  }
}

TEST_F(SerialTest, TelnetSynchIsTakenInline) {
  // A client's Synch: IAC, then the data mark as TCP urgent data.
  const auto [server, client] = tcp_connection();
  caller(client);
  const int bbs_copy = caller(::dup(server));
  open_line("telnet:" + std::to_string(server));
  receive(client, 6);
  put(client, "Y\xff");
  ASSERT_EQ(1, ::send(client, "\xf2", 1, MSG_OOB));
  put(client, "N.");
  EXPECT_EQ("YN.", keys_until('.'));
  serial_close();
  int inline_urgent = -1;
  socklen_t len = sizeof inline_urgent;
  ASSERT_EQ(0, ::getsockopt(bbs_copy, SOL_SOCKET, SO_OOBINLINE, &inline_urgent, &len));
  EXPECT_EQ(0, inline_urgent);  // the socket is given back as it was found
}

TEST(SerialSignals, HangUpSignalCountsAsCarrierLoss) {
  EXPECT_EXIT(
      {
        const Pty pty = open_pty();
        ::setenv("MIRA_COM1", pty.slave_path.c_str(), 1);
        serial_open(1, 8, 0, 0, FlowControl::kNone);
        serial_catch_signals();
        set_signal_handler(
            SIGTERM, [](int) { serial_note_hangup_signal(); }, true);
        serial_set_carrier_watch(true);
        serial_set_loss_report(true);
        bool ok = !serial_carrier_lost() && !serial_loss_reported();
        std::raise(SIGTERM);
        ok = ok && serial_hangup_signalled() && serial_loss_reported();
        ok = ok && readable(serial_poll_fd(), 0) && serial_carrier_lost();
        int p[2];
        ok = ok && ::pipe(p) == 0 && ::close(p[0]) == 0;
        ok = ok && ::write(p[1], "x", 1) == -1 && errno == EPIPE;  // SIGPIPE ignored
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mira
