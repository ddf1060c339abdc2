// terminfo.h: the sysop's terminal as its terminfo entry (TERM) describes
// it, for the console's colours and the keyboard's key strings. The entry
// is read once for the two of them, and again only when TERM changes.
#pragma once

#include <string>
#include <vector>

namespace mira {

struct TerminalEntry {
  bool found = false;  // terminfo knows the terminal
  int colours = -1;    // its "colors"; -1 when it gives none
  // Its key strings that are escape sequences: every string capability
  // whose name begins with "k" (kf1, kcuu1, khome, knp, ...), and F1's.
  std::vector<std::string> key_strings;
  std::string kf1;
};

// The entry of the terminal on fd.
const TerminalEntry& terminal_entry(int fd);

}  // namespace mira
