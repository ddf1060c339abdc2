// pcboard_sys_file.h: the hand-over to the door: PWRD's time allowance for
// the caller's security level, and PCBOARD.SYS (common/pcboard_sys.h) written
// from the caller's users record, the drop file's values and PCBOARD.DAT.
//
// PWRD: one entry per CR LF line, comma-separated; the bridge uses fields 1
// to 4 (password, security level, minutes allowed, download allowance in KB)
// and ignores further fields. The last entry for a level wins.
#pragma once

#include <string>
#include <string_view>

#include "bridge/bridge_run.h"

namespace mira {

// Minutes allowed when PWRD has no entry for the caller's level.
constexpr int kFallbackTimeLimit = 10;

struct PwrdAllowance {
  int minutes = 0;  // 0 when no entry matched
  int download_kb = 0;
};

// Reads PWRD for a security level. A PWRD without any entry, or a line of
// fewer than four fields, is "Input past end of file" (62); blank lines are
// skipped.
PwrdAllowance pwrd_lookup(std::string_view pwrd_path, int security_level);

// Writes the caller's users record back (minutes used 0) and replaces
// PCBOARD.SYS in the PCBoard directory.
void write_pcboard_sys(BridgeRun& run, std::string_view connection, std::string_view marker,
                       char graphics, double minutes_left);

}  // namespace mira
