/*
 * Decides when progress figures are shown, and places or overlays text on screen rows.
 */
#include "convert/screen.h"

#include "platform/clock.h"
#include "platform/console.h"

namespace mira {

bool progress_due(ProgressPace& pace, long i, long n) {
  // With n = 2500 this shows 1, 1000, 2000 and 2500.
  if (!console_is_terminal()) return i == 1 || i == n || i % kPlainProgressEvery == 0;
  const double now = monotonic_seconds();
  if (i == 1 || i == n || pace.last_shown < 0 || now - pace.last_shown >= kTerminalRedrawSeconds) {
    pace.last_shown = now;
    return true;
  }
  return false;
}

void show_at(int row, int col, std::string_view text) {
  con_locate(row, col);
  con_write(text);
}

std::string overlay(std::string_view row, int col, std::string_view text) {
  std::string out(row);
  // Columns below 1 count as 1. A short row is padded: "xy" at column 5 of "abc" gives "abc xy".
  const std::size_t at = col < 1 ? 0 : static_cast<std::size_t>(col - 1);
  if (out.size() < at + text.size()) out.resize(at + text.size(), ' ');
  out.replace(at, text.size(), text);
  return out;
}

}  // namespace mira
