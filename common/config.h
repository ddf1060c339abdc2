// config.h: the configuration file shared by the three programs. Plain text,
// CR LF lines; only the first four lines are read, each whole:
//   1 work directory   2 BBS main user file   3 PCBOARD.DAT path   4 BBS type code
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace mira {

using ConfigLines = std::array<std::string, 4>;

// Reads the first four lines (shared, read access) and closes the file.
// Fewer than four lines is "Input past end of file" (62).
ConfigLines read_config(std::string_view path);

// The text before the last backslash (or slash) of a path; empty when it
// holds none.
std::string directory_of(std::string_view path);

}  // namespace mira
