// line_pair.h: both ends of a caller's line, for tests that play the caller
// or the BBS: a pseudo-terminal and a loopback TCP connection. A failure to
// make one aborts the test program, which can test nothing without it.
#pragma once

#include <string>

namespace mira::testing {

struct PseudoTerminal {
  int master = -1;
  int slave = -1;  // -1 unless held
  std::string slave_path;
};

// A new pseudo-terminal: the master and the slave's path. With `hold_slave`
// the slave is opened too, in raw mode, so that bytes written to the master
// before a program has set the line up are not echoed by the line
// discipline, and the program's output stays readable after it closed the
// line.
PseudoTerminal open_pseudo_terminal(bool hold_slave);

// A listening loopback socket on a free port; the port in `port`.
int listen_on_loopback(int& port);

// A connected loopback TCP pair: the side that accepted, and the client's.
struct TcpConnection {
  int server = -1;
  int client = -1;
};
TcpConnection open_loopback_connection();

}  // namespace mira::testing
