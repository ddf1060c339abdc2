// error_trap.h: how a run of the bridge ends. Every end closes all files and
// the line and exits with status 0; the flag file it leaves in the current
// directory (common/outcome.h) tells the BBS's batch file how the run went.
//
// The error trap handles every RunError of the run. In multi-node operation
// (multi-node flag -1) a sharing conflict is not an error yet: the failing
// open or lock is tried again inside the file layer, about every 100 ms, for
// up to five seconds per episode on the monotonic clock, with the pause
// message at the first conflict of the run. Only a conflict that outlasts its
// five seconds reaches the trap, as the network time-out.
#pragma once

#include <string_view>

#include "bridge/bridge_run.h"
#include "common/outcome.h"
#include "platform/run_error.h"

namespace mira {

// Puts the trap in force for the whole run: installs the conflict retry and
// holds one descriptor back for the flag file.
void arm_error_trap(BridgeRun& run);
// The run the trap was armed with (nullptr before): the one that signals
// and conflicts end.
BridgeRun* trapped_run();

// The retry decision for a failed open or lock (the file layer's hook), for
// the run the trap was armed with: the patience of common/sharing_conflict.h,
// in multi-node operation only, with the pause message at the run's first
// conflict. True: try the operation again. The spacing between two tries is
// a step boundary: a hang-up signal, F1 or a reported carrier loss ends the
// run there at once.
bool retry_network_conflict(int error_number, int earlier_failures);

// Creates the outcome's flag file (flag_file_name) empty in the current
// directory, replacing an earlier one.
void leave_flag_file(const BridgeRun& run, Outcome outcome);

// Closes the activity log and, in a remote session, the line; gives the
// console and the keyboard back.
void close_all_files(BridgeRun& run);

// Frees the node's status record when the run marked it and did not hand
// the caller over, closes all files and ends the program with status 0.
[[noreturn]] void end_run(BridgeRun& run);

// Every ending says so first: a signal that comes while the run ends (its
// flag file, the log line, closing the line) does not start another one.
void mark_run_ending();
bool run_ending();

// The common ending of a call that goes back to the BBS or on to the door:
// the flag file, then end_run.
[[noreturn]] void end_with_flag(BridgeRun& run, Outcome outcome);

// Reports a run-time error on the screen and in the activity log (once it is
// open), leaves the Outcome::kErr flag file and ends the run.
[[noreturn]] void error_trap(BridgeRun& run, int error_number);
// The same for an error that may name its file: first one line on the
// screen and in the log with the file and the cause in plain words
// (error_file_line), then the trap's own message.
[[noreturn]] void error_trap(BridgeRun& run, const RunError& e);

}  // namespace mira
