// program_info.h: the two GNU options every program answers when given as
// its only argument: --help prints a summary to standard output and
// --version the version; both end the program with status 0. Any other
// command line goes to the program's own scan.
#pragma once

#include <string>
#include <string_view>

namespace mira {

// The --version text of every program, one line: "miraconv (mira) 1.3".
std::string version_line(std::string_view program);

// True when the command line was --help or --version and the text was
// printed; the caller then ends with status 0.
bool answer_gnu_option(int argc, char** argv, std::string_view program, std::string_view help);

// The sysop tools' form of the same: --help prints the tool's own summary
// through `print_help`, --version the version line.
bool answer_tool_option(int argc, char** argv, std::string_view program, void (*print_help)());

}  // namespace mira
