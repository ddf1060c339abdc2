/*
 * Opens, flags and copies descriptors through direct system calls, keeping no state; the filling
 * of 0 to 2 must run before other opens.
 */
#include "platform/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/run_error.h"

namespace mira {

void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // With 0 open and 1 closed, EBADF leads to an open that returns 1.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, and every lower one is open by now.
    const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got == fd) continue;
    if (got >= 0 && ::dup2(got, fd) == fd) {
      ::close(got);
      continue;
    }
    ::_exit(0);
  }
}

int hold_spare_descriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

void set_close_on_exec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

void set_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // This flag belongs to the open file description, so duplicates of fd turn non-blocking too.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int inheritable_copy(int fd, int lowest) {
  // F_DUPFD leaves close-on-exec clear on the copy; with 10 taken and 11 free, a lowest of 10
  // gives 11.
  const int copy = ::fcntl(fd, F_DUPFD, lowest);
  if (copy < 0) throw_errno(errno, ErrnoContext::kDevice);
  return copy;
}

}  // namespace mira
