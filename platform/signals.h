// signals.h: installing a signal's handler. The programs' handlers only set
// flags (and wake a waiting poll); nothing is masked while one runs.
#pragma once

namespace mira {

// Installs `handler` for `signal`; with `restart`, interrupted system calls
// are resumed. A refusal (which only a bad signal number causes) is raised
// as a RunError.
void set_signal_handler(int signal, void (*handler)(int), bool restart);

}  // namespace mira
