// pcboard_sys_file.h: the hand-over to the door: PWRD's time allowance for
// the caller's security level (common/pwrd.h), and PCBOARD.SYS
// (common/pcboard_sys.h) written from the caller's users record, the drop
// file's values and PCBOARD.DAT.
#pragma once

#include <string>
#include <string_view>

#include "bridge/bridge_run.h"
#include "common/pcboard_sys.h"
#include "common/pwrd.h"
#include "common/users_record.h"

namespace mira {

// PWRD's allowance for a level (common/pwrd.h) over the run's PWRD, read at the first look-up of
// the run and kept for the next.
PwrdAllowance run_pwrd_lookup(BridgeRun& run, int security_level);

// PCBOARD.SYS for the caller's users record (common/pcboard_sys.h), from
// the run's node and call values.
PcboardSys encode_pcboard_sys(const BridgeRun& run, const UsersRecord& caller, const HandOver& h);

// Writes the caller's users record back (minutes used 0) and replaces
// PCBOARD.SYS in the PCBoard directory.
void write_pcboard_sys(BridgeRun& run, std::string_view connection, std::string_view marker,
                       char graphics, double minutes_left);

}  // namespace mira
