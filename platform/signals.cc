/*
 * Installs signal handlers and retries opens that a signal broke off, calling one process-wide
 * hook before each new attempt.
 */
#include "platform/signals.h"

#include <fcntl.h>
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

namespace {
InterruptionHook g_interruption_hook = nullptr;
}  // namespace

void set_interruption_hook(InterruptionHook hook) { g_interruption_hook = hook; }

bool interrupted_call(int err) {
  if (err != EINTR) return false;
  if (g_interruption_hook != nullptr) g_interruption_hook();
  return true;
}

int open_retrying(const char* path, int flags, unsigned mode) {
  for (;;) {
    const int fd = ::open(path, flags, static_cast<mode_t>(mode));
    // Any error but EINTR leaves the loop at once: the caller gets -1, with errno still as open
    // set it.
    if (fd >= 0 || !interrupted_call(errno)) return fd;
  }
}

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace mira
