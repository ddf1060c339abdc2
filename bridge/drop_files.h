// drop_files.h: the BBS's drop file, which names the caller.
//
// OPUS 1.10 LASTUSxx.DAT, record 1 of 1083 bytes, and Maximus 1.00 / 1.02
// LASTUSxx.BBS, record 1 of 180 bytes (fields in common/bbs_records.h):
// caller name, privilege, connect speed (0: local), OPUS's serial port from 0
// and the time figure.
//
// RBBS 17.2 DORINFOn.DEF, CR LF text, its first twelve lines (common/dorinfo.h).
#pragma once

#include <string>

#include "bridge/bridge_run.h"
#include "common/dorinfo.h"

namespace mira {

// The drop file of the run's BBS type, as named in messages (the rule of
// common/node_names.h, which also gives the node tag).
std::string drop_file_name(const BridgeRun& run);

// The caller values of the record or lines of a drop file.
void take_opus_values(const std::uint8_t* lastus, BridgeRun& run);
void take_maximus_values(const std::uint8_t* lastus, BridgeRun& run);
void take_rbbs_values(const DorinfoLines& lines, BridgeRun& run);

// Sets the node tag and reads the caller values from the drop file; a
// missing drop file is reported and ends the run with Outcome::kErr. Nothing is
// read when the BBS type is unknown: the call then goes on as a local one.
void read_drop_file(BridgeRun& run);

}  // namespace mira
