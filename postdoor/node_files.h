// node_files.h: the node's own files as miraback uses them: the node status
// record it clears (step 9) and the node data file the bridge left at the
// hand-over (step 11). Their names follow common/node_names.h.
#pragma once

#include <string>
#include <string_view>

#include "postdoor/run.h"

namespace mira {

// The node text of a free node, right-aligned in its two characters
// (" 5", "12"; "  " when there is no node number).
std::string free_node_text(std::string_view node_number);
// The node's record in the node status file: its number, record 1 for node
// 0; a negative node number is "Bad record number" (63).
long node_status_record(std::string_view node_number);

void free_node(PostdoorRun& run);       // 9.
void read_node_data(PostdoorRun& run);  // 11. the caller's record number and logon date

}  // namespace mira
