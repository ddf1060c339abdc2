// line_watch.h: the events that can end a call at any moment: the sysop's F1
// key at the node's console and a carrier loss that the line reports. They
// only raise flags or wait in buffers; the run takes them up between two of
// its steps (at_step_boundary), and in the input loop, never inside a step.
#pragma once

#include <csignal>

#include "bridge/bridge_run.h"

namespace mira {

// Set asynchronously for a sysop break that does not come as a key (a
// console-less node's signal).
extern volatile std::sig_atomic_t g_sysop_f1;

// Local keys read while looking for F1 are kept for the next question, up to
// the PC keyboard buffer's 15 keys.
constexpr std::size_t kTypeAheadKeys = 15;

// Arms F1 for the rest of the run.
void arm_sysop_key(BridgeRun& run);

// Runs a pending handler: sysop_break for F1, lost_carrier_handler for a
// reported carrier loss. Keys other than F1 that are waiting at the local
// keyboard go to the run's typed-ahead keys.
void at_step_boundary(BridgeRun& run);

// The next local key: a typed-ahead one, else one from the keyboard within
// `wait_seconds` (clock seconds; waiting blocks, and with no keyboard left it
// sleeps the wait away). Backspace as DEL (127) is 8, Enter as LF is 13.
// kKeyNone when none came.
int next_local_key(BridgeRun& run, double wait_seconds);

// Drops DTR long enough for a modem to hang up, then raises it again.
void hang_up(BridgeRun& run);

// F1: a remote caller is told and the line hung up; back to the BBS (".ret").
[[noreturn]] void sysop_break(BridgeRun& run);

// The caller hung up: a log line, then back to the BBS (".ret").
[[noreturn]] void lost_carrier_handler(BridgeRun& run);

}  // namespace mira
