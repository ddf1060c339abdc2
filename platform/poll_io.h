// poll_io.h: descriptor chores the line layer's files share.
#pragma once

#include <poll.h>

namespace mira {

// Closes fd if it is open and marks it closed (-1).
void close_descriptor(int& fd);
// poll(2), resumed after a signal; any other failure is raised as a
// RunError for a device.
int poll_retry(pollfd* fds, nfds_t n, int timeout_ms);

}  // namespace mira
