// poll_io.h: descriptor chores the line layer, the line helper and the
// bridge's waits share.
#pragma once

#include <poll.h>

#include <csignal>

namespace mira {

// Closes fd if it is open and marks it closed (-1).
void close_descriptor(int& fd);
// poll(2), resumed after a signal; any other failure is raised as a
// RunError for a device.
int poll_retry(pollfd* fds, nfds_t n, int timeout_ms);
// True when fd has input now (a poll that does not wait).
bool descriptor_readable(int fd);
// poll(2) once, as it is: a signal ends the wait (-1, EINTR) as input does.
int poll_once(pollfd* fds, nfds_t n, int timeout_ms);

// A self-pipe: a signal handler writes a byte to it, so that a wait that
// began just before the signal still ends at once when it polls the read end.
struct SelfPipe {
  int read_fd = -1;
  volatile std::sig_atomic_t write_fd = -1;  // read by the signal handlers
};
// Makes the pipe (non-blocking, close-on-exec) unless it is open already; a
// failure is a RunError for a device.
void open_self_pipe(SelfPipe& pipe);
// Writes one byte when the pipe is open. Async-signal-safe; errno may change.
void wake_self_pipe(const SelfPipe& pipe);
// Reads what the pipe holds.
void drain_self_pipe(const SelfPipe& pipe);

}  // namespace mira
