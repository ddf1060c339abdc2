/*
 * Opens the two kinds of line a test can drive and hands back plain descriptors, which nothing
 * here closes once they are returned. The TCP pair is built on the listening helper: it takes the
 * port from there, connects to it, accepts the one connection and then drops the listener.
 */
#include "tests/support/line_pair.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace mira::testing {

PseudoTerminal open_pseudo_terminal(bool hold_slave) {
  PseudoTerminal p;
  p.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p.master < 0 || ::grantpt(p.master) != 0 || ::unlockpt(p.master) != 0) std::abort();
  p.slave_path = ::ptsname(p.master);
  if (!hold_slave) return p;
  // O_NOCTTY keeps the line from becoming the test's own controlling terminal.
  p.slave = ::open(p.slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (p.slave < 0 || ::tcgetattr(p.slave, &t) != 0) std::abort();
  ::cfmakeraw(&t);
  ::tcsetattr(p.slave, TCSANOW, &t);
  return p;
}

int listen_on_loopback(int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in `addr` is still 0, so bind picks a free one and getsockname writes the real number
  // back into `addr`.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    std::abort();
  port = ntohs(addr.sin_port);
  return listener;
}

TcpConnection open_loopback_connection() {
  int port = 0;
  const int listener = listen_on_loopback(port);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  TcpConnection c;
  c.client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // One thread can do both ends: the kernel completes the connection into the listener's queue, so
  // connect returns before accept is called.
  if (::connect(c.client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  c.server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  return c;
}

}  // namespace mira::testing
