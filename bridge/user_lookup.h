// user_lookup.h: finding the caller in the PCBoard users file through the
// PCBNDX index of the name's initial (27-byte entries: users-record number,
// 25-character name), and bringing the record's security level up to the
// level the BBS gives the caller now (common/drop_file.h).
#pragma once

#include <string_view>

#include "bridge/bridge_run.h"
#include "common/drop_file.h"

namespace mira {

// Looks the name up: the first entry of its letter's file whose key
// (common/index_file.h: cut at a zero byte, trimmed, upper case, 25
// characters) equals the name's. Found: keeps the record number and the refreshed record and
// returns 1. Not found: -1. An entry naming a record the users file does not hold, or one whose
// record holds another name by the same key (a stale index), counts as not found and is reported
// in the activity log. The record is changed under its lock.
int lookup_pcboard_user(BridgeRun& run, std::string_view name);

}  // namespace mira
