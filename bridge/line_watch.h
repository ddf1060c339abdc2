// line_watch.h: the events that can end a call at any moment: the sysop's F1
// key or Ctrl-C at the node's console (or SIGUSR1 on a node without one), a carrier
// loss that the line reports, and SIGHUP or SIGTERM from a BBS ending the
// program after a hang-up. They only raise flags or wait in buffers; the run
// takes them up between two of its steps (at_step_boundary), and in the input
// loop, never inside a step.
#pragma once

#include <csignal>

#include "bridge/bridge_run.h"

namespace mira {

// Set asynchronously for a sysop break that does not come as a key (a
// console-less node's SIGUSR1).
extern volatile std::sig_atomic_t g_sysop_f1;

// Local keys read while looking for F1 are kept for the next question, up to
// the PC keyboard buffer's 15 keys.
constexpr std::size_t kTypeAheadKeys = 15;

// Installs the signal handlers for the whole run: SIGPIPE ignored, SIGHUP,
// SIGTERM and SIGINT a carrier loss, SIGUSR1 the sysop's F1, SIGWINCH a new
// size of the sysop's terminal. Each only sets its flag and wakes
// wait_for_input; the first four also interrupt a call blocked on a file,
// whose retry then ends the run (end_on_pending_signal). A wake-up pipe that
// cannot be made (no descriptor left) is a RunError, for the error trap.
void catch_signals();

// Where a wait inside a step (a blocked call, the network pause) ends the
// run on a pending signal, as a step boundary would: a hang-up signal is the
// lost-carrier ending, SIGUSR1 once F1 is armed the sysop's break. Nothing
// while the run is already ending.
void end_on_pending_signal();

// Arms F1 for the rest of the run.
void arm_sysop_key(BridgeRun& run);

// Draws the screen again after a change of the terminal's size, then runs
// a pending handler: sysop_break for F1, lost_carrier_handler for a
// reported carrier loss or a hang-up signal. Keys other than F1 that are
// waiting at the local keyboard go to the run's typed-ahead keys.
void at_step_boundary(BridgeRun& run);

// The next local key without waiting: a typed-ahead one, else one the
// keyboard has. Backspace as DEL (127) is 8, Enter as LF is 13, Ctrl-C is
// kKeyF1; the Esc key is skipped. kKeyNone when there is none.
int next_local_key(BridgeRun& run);

// Blocks until the local keyboard or the line has input, a signal came, or
// `clock_seconds` passed; never spins.
void wait_for_input(double clock_seconds);

// Drops DTR long enough for a modem to hang up, then raises it again.
void hang_up(BridgeRun& run);

// F1: a remote caller is told and the line hung up; back to the BBS (Outcome::kRet).
[[noreturn]] void sysop_break(BridgeRun& run);

// The caller hung up: a log line, then back to the BBS (Outcome::kRet).
[[noreturn]] void lost_carrier_handler(BridgeRun& run);

}  // namespace mira
