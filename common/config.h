// config.h: the configuration file shared by the three programs. Plain text,
// CR LF lines; only the first four lines are read, each whole:
//   LINE  CONSTANT              VALUE
//      1  kConfigWorkDirectory  work directory
//      2  kConfigBbsUserFile    BBS main user file
//      3  kConfigPcboardDat     PCBOARD.DAT path
//      4  kConfigBbsType        BBS type code
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace mira {

using ConfigLines = std::array<std::string, 4>;

// Where each line stands in ConfigLines: line n at n - 1.
constexpr std::size_t kConfigWorkDirectory = 1 - 1, kConfigBbsUserFile = 2 - 1,
                      kConfigPcboardDat = 3 - 1, kConfigBbsType = 4 - 1;

// Reads the first four lines (shared, read access) and closes the file.
// Fewer than four lines is "Input past end of file" (62).
ConfigLines read_config(std::string_view path);

// The text before the last backslash (or slash) of a path; empty when it
// holds none.
std::string directory_of(std::string_view path);

}  // namespace mira
