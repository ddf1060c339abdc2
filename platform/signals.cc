/*
 * Installs handlers through sigaction with an empty extra mask; without restart, an interrupted
 * blocking call can fail with EINTR.
 */
#include "platform/signals.h"

#include <signal.h>

#include <cerrno>

#include "platform/run_error.h"

namespace mira {

void set_signal_handler(int signal, void (*handler)(int), bool restart) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = handler;
  sa.sa_flags = restart ? SA_RESTART : 0;
  if (::sigaction(signal, &sa, nullptr) != 0) throw_errno(errno, ErrnoContext::kDevice);
}

}  // namespace mira
