// child_process.h: starting a command as a child of this process and
// waiting for it, for the line helper, which runs the emulator (and, when
// it claims a line, the bridge's command) as its child.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace mira {

// What the child's descriptors 0 to 2 become: the parent's own, except one
// that carries the caller's line (a connection handed over on standard
// input or output), which the child must not read or write. Standard input
// then becomes a pipe that stays open as long as the parent keeps its write
// end (an emulator without a terminal ends at the end of its input),
// standard output and error /dev/null.
struct ChildStdio {
  int fds[3] = {0, 1, 2};
  int held_pipe = -1;  // the write end kept by the parent
};
// The child's descriptors 0 to 2 when line_fds carry the caller's line. A
// failure is a RunError.
ChildStdio child_stdio(const std::vector<int>& line_fds);
// Closes the descriptors child_stdio opened for the child (not held_pipe),
// once the child has them.
void close_child_copies(ChildStdio& io);

// Starts `command` with `extra_env` added (NAME=VALUE, replacing a variable
// of that name); its descriptors 0 to 2 from `io`, SIGHUP, SIGTERM, SIGPIPE
// and SIGINT at their defaults. A command without a slash that is not found
// as given is looked up in PATH. When it cannot be run the child says so on
// standard error, after `program`'s name, and ends with status 127. A failed
// fork is a RunError.
pid_t spawn_child(const std::vector<std::string>& command,
                  const std::vector<std::string>& extra_env, const ChildStdio& io,
                  const char* program);
// A descriptor (close-on-exec) that becomes readable when the child ends.
int child_end_descriptor(pid_t pid);
// True with the child's exit status (128 + the signal that ended it) once
// it has ended; with `wait`, waits for that.
bool child_ended(pid_t pid, int& status, bool wait);

}  // namespace mira
