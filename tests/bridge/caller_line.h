// caller_line.h: a call in progress, for tests that play the caller while
// mirabend runs: the caller's end of a pseudo-terminal or a loopback TCP
// connection, and mirabend running as a child process whose console and
// keyboard are pipes.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/line_pair.h"

namespace mira::testing {

// A pseudo-terminal: the test holds the master as the caller; the program
// opens the slave by its path. The test keeps the slave open too, in raw
// mode, so that bytes the caller types before the program has set the line
// up are not echoed by the line discipline.
using CallerPty = PseudoTerminal;
// The master does not block.
CallerPty open_caller_pty();
// The caller hangs up: closing the master hangs up every holder of the slave.
void hang_up(CallerPty& pty);
void close_pty(CallerPty& pty);

// A loopback TCP connection: the side the BBS accepted, and the caller's.
using TcpCall = TcpConnection;
// The client's end does not block.
TcpCall open_tcp_call();
void close_tcp_call(TcpCall& call);

// What one end has received so far.
struct Received {
  int fd = -1;
  std::string bytes;
  bool at_end = false;  // the other end closed
};

struct RunningBridge {
  pid_t pid = -1;
  int keyboard = -1;  // write end of its standard input; -1 once closed
  Received console;   // its standard output and error
  bool ended = false;
  int exit_code = -1;  // -1 when it was killed by a signal
  int signal = 0;
};

// Starts mirabend in `cwd` with `args`. `keys` are typed at its keyboard;
// with `keyboard_stays_open` false the keyboard then ends (no more keys).
// `fds` are (descriptor in this process, number in the child) pairs handed
// over open.
RunningBridge start_process(const std::string& program, const std::vector<std::string>& args,
                            const std::string& cwd, const std::map<std::string, std::string>& env,
                            const std::vector<std::string>& unset_env, std::string_view keys,
                            bool keyboard_stays_open, const std::vector<std::pair<int, int>>& fds);

// Reads from `end` (and keeps the bridge's console drained) until `text` has
// been received after `from`, or `timeout_ms` passed. True when it came.
bool wait_for(Received& end, std::string_view text, RunningBridge& bridge, int timeout_ms = 5000,
              std::size_t from = 0);
// Reads from `end` until `text` has been received, or `timeout_ms` passed.
bool receive_until(Received& end, std::string_view text, int timeout_ms = 5000);
// Waits for the bridge to end (killing it after `timeout_ms`), reading its
// console to the end, and reads what else `end` received (if given).
void finish(RunningBridge& bridge, Received* end = nullptr, int timeout_ms = 10000);
// True when the bridge ended within `timeout_ms`; then finish() returns at once.
bool ended_within(RunningBridge& bridge, int timeout_ms);
// Writes all of `bytes` to fd.
void put(int fd, std::string_view bytes);

}  // namespace mira::testing
