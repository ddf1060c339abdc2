/*
 * Answers --help and --version when one of them is the sole argument, and returns false otherwise
 * so that the caller goes on with its own scan. Both forms take the version text from
 * version_line.
 */
#include "common/program_info.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace mira {

std::string version_line(std::string_view program) {
  // MIRA_VERSION is joined to its neighbours as adjacent literals, so it must be a string literal.
  return std::string(program) + " (mira) " MIRA_VERSION "\n";
}

bool answer_gnu_option(int argc, char** argv, std::string_view program, std::string_view help) {
  if (argc != 2) return false;
  std::string text;
  if (std::strcmp(argv[1], "--help") == 0) {
    text = help;
    text += "\nSee the manual page ";
    text += program;
    text += "(1) and the README; report faults on the project's issue tracker.\n";
  } else if (std::strcmp(argv[1], "--version") == 0) {
    text = version_line(program);
  } else {
    return false;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Pushes the text out before the caller acts on the result.
  std::fflush(stdout);
  return true;
}

bool answer_tool_option(int argc, char** argv, std::string_view program, void (*print_help)()) {
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    print_help();
  } else if (std::strcmp(argv[1], "--version") == 0) {
    std::fputs(version_line(program).c_str(), stdout);
  } else {
    return false;
  }
  return true;
}

}  // namespace mira
