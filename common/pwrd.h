// pwrd.h: PWRD, PCBoard's table of what each security level is allowed.
// One entry per CR LF line, comma-separated; the programs use fields 1 to 4
// (password, security level, minutes allowed, download allowance in KB)
// and ignore further fields. The last entry for a level wins.
#pragma once

#include <string_view>
#include <vector>

namespace mira {

// Minutes allowed when PWRD has no entry for the caller's level.
constexpr int kFallbackTimeLimit = 10;

// One entry of PWRD as the programs use it.
struct PwrdEntry {
  double level = 0;
  int minutes = 0;
  int download_kb = 0;
};

struct PwrdAllowance {
  int minutes = 0;  // 0 when no entry matched
  int download_kb = 0;
};

// Reads PWRD's entries. A PWRD without any entry, or a line of fewer than
// four fields, is "Input past end of file" (62); blank lines are skipped.
std::vector<PwrdEntry> read_pwrd(std::string_view pwrd_path);
// The allowance of the last entry for a security level.
PwrdAllowance pwrd_allowance(const std::vector<PwrdEntry>& entries, int security_level);
// Reads PWRD for a security level.
PwrdAllowance pwrd_lookup(std::string_view pwrd_path, int security_level);

}  // namespace mira
