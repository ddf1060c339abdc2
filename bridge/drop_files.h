// drop_files.h: the bridge's read of the BBS's drop file, which names the
// caller; the values it takes are read by the rules of common/drop_file.h.
#pragma once

#include <string>

#include "bridge/bridge_run.h"
#include "common/drop_file.h"

namespace mira {

// The drop file of the run's BBS type, as named in messages (the rule of
// common/node_names.h, which also gives the node tag).
std::string drop_file_name(const BridgeRun& run);

// Sets the node tag and reads the caller values from the drop file; a
// missing drop file is reported and ends the run with Outcome::kErr. Nothing is
// read when the BBS type is unknown: the call then goes on as a local one.
void read_drop_file(BridgeRun& run);

}  // namespace mira
