// update_mode.h: the rebuild after users were deleted from the BBS user
// file (UPDT). The users file is copied to its backup (checked complete
// before anything else happens) and written again in the BBS's new record
// order: each BBS user's old record is found by name in the old index and
// carried over with the BBS values refreshed, a user the index does not know
// gets a new record, and records of users no longer in the BBS user file are
// dropped. The new file is written beside the users file and replaces it
// when complete; then the index files are rebuilt for it.
//
// Screen rows: 10 total, 11 to 13 the counters (figures at column 25),
// 15 "Now writing PCBoard INDEX files...", 17 the percentage, 18 the end.
#pragma once

#include "convert/convert_run.h"

namespace mira {

enum class UpdateOutcome {
  kComplete,  // the new users file and index are in place
  kRefused,   // a node is in the door: nothing was done
  kUndone,    // the BBS user file changed under the run: nothing was changed
};

// Runs the whole update on a BBS user file that is open and counted. The
// users file is held against every other open from the start to the commit;
// a run is refused while the node status file marks a node (other than the
// DEAD:n ones) as in the door, and undone when the BBS user file is not the
// one counted any more (another file, length or time) just before the commit.
UpdateOutcome run_update_mode(ConvertRun& run);

}  // namespace mira
