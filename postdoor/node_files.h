// node_files.h: the node's own files as miraback uses them: the node status
// record it clears (step 9) and the node data file the bridge left at the
// hand-over (step 11). Their names follow common/node_names.h.
#pragma once

#include "common/node_status.h"
#include "postdoor/run.h"

namespace mira {

void free_node(PostdoorRun& run);       // 9.
void read_node_data(PostdoorRun& run);  // 11. the caller's record number and logon date

}  // namespace mira
