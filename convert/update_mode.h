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

// Runs the whole update on a BBS user file that is open and counted.
void run_update_mode(ConvertRun& run);

}  // namespace mira
