// signals.h: signal dispositions set the one way: a handler that only sets a
// flag (or SIG_IGN), the signal mask left empty while it runs.
#pragma once

namespace mira {

// Installs `handler` for `signal`; with `restart`, interrupted system calls
// are resumed. A refusal (which only a bad signal number causes) is raised
// as a RunError.
void set_signal_handler(int signal, void (*handler)(int), bool restart);

}  // namespace mira
