// console.h: the local text console of the DOS screen: 25 rows of 80
// columns addressed from 1, the 16 PC colours, text windows, the bell.
//
// On a terminal it is a small ECMA-48 writer (CUP, ED/EL, DECSTBM, SGR): the
// DOS rows 24 and 25 are the terminal's last two rows, rows 1 to 23 the rows
// above them, and code-page-437 characters are written as UTF-8. When the
// output is not a terminal the console is plain: texts in order, "\n" as the
// line end, positioning, colours, windows and clearing write nothing. The
// bell is the byte 7 in both. MIRA_CONSOLE=none turns the console off;
// MIRA_CONSOLE=PATH writes it to that terminal device.
#pragma once

#include <string_view>

namespace mira {

enum class ConsoleKind { kOff, kPlain, kTerminal };

// Chooses the console from MIRA_CONSOLE and standard output. Idempotent.
void console_open();
ConsoleKind console_kind();
bool console_is_terminal();

// Writes text at the cursor (code page 437 bytes).
void con_write(std::string_view text);
// Ends the line: the cursor goes to column 1 of the next row, scrolling the
// text window at its bottom.
void con_newline();
inline void con_line(std::string_view text = {}) {
  con_write(text);
  con_newline();
}
void con_locate(int row, int col);
// PC colours 0..15, foreground on background.
void con_color(int foreground, int background);
// Makes rows top..bottom the text window; the cursor goes to its first row.
void con_window(int top, int bottom);
// Clears the text window and puts the cursor at its top left.
void con_clear();
void con_bell();
// Moves the cursor n columns left (the console's control code 29).
void con_cursor_left(int n = 1);
// The cursor, as a position that con_set_position puts back exactly.
struct ConsolePos {
  int row = 1;  // terminal row
  int col = 1;
};
ConsolePos con_position();
void con_set_position(ConsolePos pos);
void con_flush();
// Takes up a change of the terminal's size (after SIGWINCH): the screen is
// drawn again from what was written, the last two rows on the terminal's new
// last two, the rows above them in the rows above, the text window and the
// cursor moved with them.
void con_follow_resize();

// Terminal row for a DOS row (1..25) on a terminal of `rows` rows.
int terminal_row(int dos_row, int rows);

}  // namespace mira
