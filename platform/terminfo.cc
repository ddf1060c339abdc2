/*
 * Loads the terminal's terminfo entry through curses into one process-wide cache, keyed by the
 * value of TERM alone.
 */
#include "platform/terminfo.h"

#include <cstdlib>
#include <cstring>

// Last: term.h defines macros with common names (lines, columns, ...).
#include <term.h>

namespace mira {
namespace {

bool is_escape_sequence(const char* s) {
  // tigetstr gives -1 cast to a pointer for a name that is no string capability, so null is not
  // the only failure.
  return s != nullptr && s != reinterpret_cast<const char*>(-1) && s[0] == '\x1b' && s[1] != '\0';
}

struct Cached {
  bool read = false;
  std::string term;  // the TERM it was read for
  TerminalEntry entry;
};

Cached g_cached;

}  // namespace

const TerminalEntry& terminal_entry(int fd) {
  const char* term = std::getenv("TERM");
  const std::string now = term == nullptr ? "" : term;
  if (g_cached.read && g_cached.term == now) return g_cached.entry;
  // Marked read before the lookup, so a failure is cached too and not tried again until TERM
  // changes.
  g_cached = Cached{true, now, {}};
  TerminalEntry& e = g_cached.entry;
  int err = 0;
  if (::setupterm(nullptr, fd, &err) != 0 || err != 1) return e;  // err 1: found
  e.found = true;
  e.colours = ::tigetnum(const_cast<char*>("colors"));
  for (int i = 0; strnames[i] != nullptr; ++i) {
    if (strnames[i][0] != 'k') continue;
    const char* s = ::tigetstr(strnames[i]);
    if (!is_escape_sequence(s)) continue;
    // Copied here, since del_curterm below frees the memory s points into.
    e.key_strings.emplace_back(s);
    if (std::strcmp(strnames[i], "kf1") == 0) e.kf1 = s;
  }
  ::del_curterm(cur_term);
  return e;
}

}  // namespace mira
