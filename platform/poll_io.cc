#include "platform/poll_io.h"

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
    r = ::poll(fds, n, timeout_ms);
  } while (r < 0 && errno == EINTR);
  if (r < 0) throw_errno(errno, ErrnoContext::kDevice);
  return r;
}

}  // namespace mira
