// node_files.h: the bridge's per-node records.
//
// Activity log: work directory + "\Dalvig" + node + ".LOG", CR LF lines that
// are only appended, most of them "D" mm-dd-yyyy " T" hh:mm:ss + text.
//
// Node status file (PCBOARD.DAT line 41): 53-byte records, one per node
// (node 0 uses record 1); the bridge marks its node "L " at start-up.
//
// Node data file: work directory + "\dalvig" + node + ".dta", two CR LF lines:
//   1  users-record number of the caller last handed to the door ("0": none)
//   2  date of that hand-over, MMDDYY
// Created as "0" / "012990" when missing; replaced at each hand-over.
#pragma once

#include <string>
#include <string_view>

#include "bridge/bridge_run.h"

namespace mira {

std::string log_file_name(const BridgeRun& run);
std::string node_data_file_name(const BridgeRun& run);

// Opens the activity log for appending (shared, created when missing); it
// stays open until the run ends.
void open_log(BridgeRun& run);
// Appends "D" + date + " T" + time + text. Nothing while the log is not open.
void write_log_line(const BridgeRun& run, std::string_view text);
// Appends a line as it is, without date and time.
void write_log_text(const BridgeRun& run, std::string_view text);

// Writes the node's status record: "L ", the node text, blank name and city.
void mark_node(BridgeRun& run);
// Writes the record of a free node over the bridge's mark, as miraback does
// after the door: for a call that goes back to the BBS.
void free_marked_node(BridgeRun& run);

// Makes sure the node data file exists, reads it, sets the previous
// caller's last-on date once more to the date of that hand-over, and sets the
// last-caller name ("SysOp" when there was none).
void prepare_node_data(BridgeRun& run);

// Replaces the node data file with the caller's record number and the
// session date.
void write_node_data(const BridgeRun& run);

}  // namespace mira
