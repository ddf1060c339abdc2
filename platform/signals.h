// signals.h: installing a signal's handler. The programs' handlers only set
// flags (and wake a waiting poll); nothing is masked while one runs.
#pragma once

namespace mira {

// Installs `handler` for `signal`; with `restart`, interrupted system calls
// are resumed. A refusal (which only a bad signal number causes) is raised
// as a RunError.
void set_signal_handler(int signal, void (*handler)(int), bool restart);

// A file-size limit (ulimit -f) would kill the program with SIGXFSZ at the
// write that crosses it, leaving no message, no flag file and half-written
// files. Ignored, the write fails with EFBIG instead, which is "Disk full"
// (61) like a full disk, and the run ends through its error handler. Every
// program calls this first.
void ignore_file_size_signal();

// Signals are installed without SA_RESTART where a run must end on them:
// a call blocked on a file (a FIFO's open, a read or write that does not
// return) then fails with EINTR. Every retry of such a call first runs the
// interruption hook, which a program sets to end the run there when the
// signal asks for it (the bridge: a hang-up signal or the sysop's break).
using InterruptionHook = void (*)();
void set_interruption_hook(InterruptionHook hook);

// For the retry loops of system calls: true when `err` is EINTR, after
// running the interruption hook (which may end the run); the call is then
// tried again.
bool interrupted_call(int err);

// open(2), tried again while a signal interrupts it (see interrupted_call).
int open_retrying(const char* path, int flags, unsigned mode = 0);

}  // namespace mira
