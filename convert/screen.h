// screen.h: the converter's screen. On a terminal texts go to their rows and
// columns; on a plain console (a log, a pipe) every text is written in order
// and a figure that the terminal overwrites in place becomes a line of its
// own, written sparingly.
#pragma once

#include <string>
#include <string_view>

namespace mira {

// Per-record figures shown on a plain console: the first, every this many,
// and the last.
constexpr long kPlainProgressEvery = 1000;
// On a terminal the figures of a fast run are redrawn at most this often
// (the first and the last always), so that a slow terminal line does not
// hold the conversion up.
constexpr double kTerminalRedrawSeconds = 0.05;

struct ProgressPace {
  double last_shown = -1;  // monotonic seconds, -1 before the first
};

// Whether the figure for record i of n is to be shown now.
bool progress_due(ProgressPace& pace, long i, long n);

// Writes text at a row and column of the terminal; on a plain console the
// text is written where the output stands.
void show_at(int row, int col, std::string_view text);

// A screen row as it reads after `text` was written over it from column
// `col` (1 = the first character).
std::string overlay(std::string_view row, int col, std::string_view text);

}  // namespace mira
