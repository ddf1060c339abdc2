/*
 * Retries polls, closes descriptors and runs the self-pipe, whose order is open, wake from a
 * handler, then drain after the poll.
 */
#include "platform/poll_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/run_error.h"

namespace mira {

void close_descriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int poll_retry(pollfd* fds, nfds_t n, int timeout_ms) {
  int r;
  do {
    // A signal restarts the full timeout: 1000 ms interrupted after 900 can last 1900.
    r = ::poll(fds, n, timeout_ms);
  } while (r < 0 && errno == EINTR);
  if (r < 0) throw_errno(errno, ErrnoContext::kDevice);
  return r;
}

bool descriptor_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

int poll_once(pollfd* fds, nfds_t n, int timeout_ms) { return ::poll(fds, n, timeout_ms); }

void open_self_pipe(SelfPipe& pipe) {
  if (pipe.read_fd >= 0) return;
  int p[2];
  if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) throw_errno(errno, ErrnoContext::kDevice);
  pipe.read_fd = p[0];
  pipe.write_fd = p[1];
}

void wake_self_pipe(const SelfPipe& pipe) {
  if (pipe.write_fd >= 0) {
    const char b = 1;
    // A full pipe refuses the byte harmlessly, since the read end is readable already.
    [[maybe_unused]] const ssize_t ignored = ::write(pipe.write_fd, &b, 1);
  }
}

void drain_self_pipe(const SelfPipe& pipe) {
  char buf[64];
  while (pipe.read_fd >= 0 && ::read(pipe.read_fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace mira
