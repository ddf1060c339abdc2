#include "platform/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/signals.h"
#include "platform/terminfo.h"

namespace mira {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, white)
// to ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// One character cell of the screen as drawn: the code-page-437 byte and
// its colours (foreground | background << 4), kNoColour before any was set.
struct Cell {
  unsigned char ch = ' ';
  unsigned char colour = 0xFF;
};
constexpr unsigned char kNoColour = 0xFF;
constexpr int kScreenColumns = 80;

struct Console {
  bool opened = false;
  ConsoleKind kind = ConsoleKind::kOff;
  int fd = -1;
  bool utf8 = true;
  int rows = 25;
  int cols = 80;
  int top = 1;  // text window, terminal rows
  int bottom = 25;
  bool window_set = false;  // a scroll region or a colour was sent
  bool colour_set = false;
  bool colours = true;  // colour codes go out (not under NO_COLOR, nor on a mono terminal)
  int row = 1;          // cursor, terminal rows and columns
  int col = 1;
  int dos_top = 1;  // the text window as asked for, DOS rows
  int dos_bottom = 25;
  unsigned char colour = kNoColour;  // the current colours, as a cell stores them
  // What the screen shows, a row of kScreenColumns cells per terminal row,
  // so that a change of the terminal's size can draw it again.
  std::vector<std::vector<Cell>> cells;
  std::string out;
};

Console g_con;

void emit(std::string_view s) { g_con.out.append(s); }

void put_char(unsigned char c) {
  if (c >= 0x80 && g_con.utf8) {
    append_utf8(g_con.out, cp437_to_unicode(c));
  } else if (c < 32 && c != 7) {
    g_con.out.push_back('?');  // control codes are not passed to the terminal
  } else {
    g_con.out.push_back(static_cast<char>(c));
  }
}

void cup(int row, int col) {
  emit("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
}

// SGR for a cell's colours: foreground and background in PC numbers.
std::string sgr(unsigned char colour) {
  if (!g_con.colours) return {};
  if (colour == kNoColour) return "\x1b[0m";
  const int fg = colour & 15;
  const int bg = (colour >> 4) & 7;
  std::string s = "\x1b[0;";
  if (fg >= 8) s += "1;";
  s += std::to_string(30 + kPcToAnsi[fg & 7]) + ";" + std::to_string(40 + kPcToAnsi[bg]) + "m";
  return s;
}

std::vector<Cell> blank_row() { return std::vector<Cell>(kScreenColumns, Cell{' ', g_con.colour}); }

void clear_cells(int from_row, int to_row) {
  for (int r = from_row; r <= to_row && r <= static_cast<int>(g_con.cells.size()); ++r)
    g_con.cells[static_cast<std::size_t>(r - 1)] = blank_row();
}

void store_cell(unsigned char c) {
  if (g_con.row < 1 || g_con.row > static_cast<int>(g_con.cells.size()) || g_con.col < 1 ||
      g_con.col > kScreenColumns)
    return;
  g_con.cells[static_cast<std::size_t>(g_con.row - 1)][static_cast<std::size_t>(g_con.col - 1)] =
      Cell{c, g_con.colour};
}

// The window's rows move up one; a blank row in the current colours comes
// in at its bottom, as the terminal fills it.
void scroll_cells() {
  if (g_con.bottom > static_cast<int>(g_con.cells.size()) || g_con.top >= g_con.bottom) return;
  auto first = g_con.cells.begin() + (g_con.top - 1);
  auto last = g_con.cells.begin() + g_con.bottom;
  std::rotate(first, first + 1, last);
  g_con.cells[static_cast<std::size_t>(g_con.bottom - 1)] = blank_row();
}

void terminal_newline() {
  if (g_con.row >= g_con.bottom) {
    emit("\r\n");  // scrolls the window (DECSTBM region)
    scroll_cells();
    g_con.row = g_con.bottom;
  } else {
    emit("\r\n");
    ++g_con.row;
  }
  g_con.col = 1;
}

bool locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      std::string s(v);
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
    }
  }
  return true;
}

// The terminal rows of a window given in DOS rows: rows 1 to 23 are the
// rows above the last two however tall the terminal is.
void window_rows(int top, int bottom, int& t, int& b) {
  t = terminal_row(top, g_con.rows);
  b = bottom >= 24 ? terminal_row(bottom, g_con.rows)
                   : (bottom >= 23 ? g_con.rows - 2 : terminal_row(bottom, g_con.rows));
  if (b < t) b = t;
}

// At exit the picture stays as drawn, but the terminal gets its whole screen
// back as the scroll region and its default colours, so that what runs next
// (the door, the shell) does not scroll inside rows 1 to 23 in the bar's
// colours. DECSTBM homes the cursor, so it is put back where the run left it.
// A run that never set a window or a colour (the updater's few lines) leaves
// the terminal alone: its cursor is where the lines put it.
void restore_terminal_at_exit() {
  if (g_con.kind != ConsoleKind::kTerminal) return;
  if (g_con.window_set) {
    emit("\x1b[r");
    cup(g_con.row, g_con.col > g_con.cols ? g_con.cols : g_con.col);
  }
  if (g_con.colour_set) emit(sgr(kNoColour));
  con_flush();
}

// Whether the sysop's terminal gets colour codes: not when NO_COLOR is set
// to any text (no-color.org), nor when its terminfo entry has fewer than
// eight colours (vt100, dumb). A terminal terminfo does not know keeps
// them: the screen was always drawn in colour. Cursor work is the same
// either way.
bool terminal_shows_colours(int fd) {
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && *no_color != '\0') return false;
  const TerminalEntry& entry = terminal_entry(fd);
  return !entry.found || entry.colours >= 8;
}

}  // namespace

int terminal_row(int dos_row, int rows) {
  if (rows < 3) rows = 3;
  if (dos_row >= 24) return rows - (25 - (dos_row > 25 ? 25 : dos_row));
  if (dos_row < 1) return 1;
  return dos_row > rows - 2 ? rows - 2 : dos_row;
}

void console_open() {
  if (g_con.opened) return;
  g_con.opened = true;
  const char* setting = std::getenv("MIRA_CONSOLE");
  int fd = STDOUT_FILENO;
  if (setting != nullptr && *setting != '\0') {
    if (std::strcmp(setting, "none") == 0) {
      g_con.kind = ConsoleKind::kOff;
      return;
    }
    fd = ::open(setting, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      g_con.kind = ConsoleKind::kOff;
      return;
    }
  }
  g_con.fd = fd;
  g_con.kind = ::isatty(fd) ? ConsoleKind::kTerminal : ConsoleKind::kPlain;
  g_con.utf8 = locale_is_utf8();
  if (g_con.kind == ConsoleKind::kTerminal) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row >= 3) {
      g_con.rows = ws.ws_row;
      g_con.cols = ws.ws_col > 0 ? ws.ws_col : 80;
    }
    g_con.top = 1;
    g_con.bottom = g_con.rows;
    g_con.colours = terminal_shows_colours(fd);
    g_con.cells.assign(static_cast<std::size_t>(g_con.rows), blank_row());
    std::atexit(restore_terminal_at_exit);
  }
}

ConsoleKind console_kind() {
  console_open();
  return g_con.kind;
}
bool console_is_terminal() { return console_kind() == ConsoleKind::kTerminal; }

void con_write(std::string_view text) {
  console_open();
  if (g_con.kind == ConsoleKind::kOff) return;
  if (g_con.kind == ConsoleKind::kPlain) {
    for (char c : text) {
      const auto u = static_cast<unsigned char>(c);
      if (u >= 0x80 && g_con.utf8)
        append_utf8(g_con.out, cp437_to_unicode(u));
      else
        g_con.out.push_back(c);
    }
    con_flush();
    return;
  }
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u == 7) {
      g_con.out.push_back('\a');
      continue;
    }
    if (g_con.col > kScreenColumns) terminal_newline();
    put_char(u);
    store_cell(u);
    ++g_con.col;
  }
  con_flush();
}

void con_newline() {
  console_open();
  if (g_con.kind == ConsoleKind::kOff) return;
  if (g_con.kind == ConsoleKind::kPlain) {
    g_con.out.push_back('\n');
  } else {
    terminal_newline();
  }
  con_flush();
}

void con_locate(int row, int col) {
  console_open();
  if (g_con.kind != ConsoleKind::kTerminal) return;
  g_con.row = terminal_row(row, g_con.rows);
  g_con.col = col < 1 ? 1 : col;
  cup(g_con.row, g_con.col);
  con_flush();
}

void con_color(int foreground, int background) {
  console_open();
  if (g_con.kind != ConsoleKind::kTerminal) return;
  g_con.colour_set = true;
  g_con.colour = static_cast<unsigned char>((foreground & 15) | ((background & 7) << 4));
  emit(sgr(g_con.colour));
  con_flush();
}

void con_window(int top, int bottom) {
  console_open();
  if (g_con.kind != ConsoleKind::kTerminal) return;
  g_con.dos_top = top;
  g_con.dos_bottom = bottom;
  int t = 0, b = 0;
  window_rows(top, bottom, t, b);
  g_con.top = t;
  g_con.bottom = b;
  g_con.window_set = true;
  emit("\x1b[" + std::to_string(t) + ";" + std::to_string(b) + "r");
  g_con.row = t;
  g_con.col = 1;
  cup(g_con.row, g_con.col);
  con_flush();
}

void con_clear() {
  console_open();
  if (g_con.kind != ConsoleKind::kTerminal) return;
  if (g_con.top == 1 && g_con.bottom == g_con.rows) {
    emit("\x1b[2J");
  } else {
    for (int r = g_con.top; r <= g_con.bottom; ++r) {
      cup(r, 1);
      emit("\x1b[2K");
    }
  }
  clear_cells(g_con.top, g_con.bottom);
  g_con.row = g_con.top;
  g_con.col = 1;
  cup(g_con.row, g_con.col);
  con_flush();
}

void con_bell() {
  console_open();
  if (g_con.kind == ConsoleKind::kOff) return;
  g_con.out.push_back('\a');
  con_flush();
}

void con_cursor_left(int n) {
  console_open();
  if (g_con.kind != ConsoleKind::kTerminal || n <= 0) return;
  g_con.col = g_con.col - n < 1 ? 1 : g_con.col - n;
  cup(g_con.row, g_con.col);
  con_flush();
}

void con_follow_resize() {
  console_open();
  if (g_con.kind != ConsoleKind::kTerminal) return;
  winsize ws{};
  if (::ioctl(g_con.fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row < 3) return;
  const int rows = ws.ws_row, old_rows = g_con.rows;
  g_con.cols = ws.ws_col > 0 ? ws.ws_col : kScreenColumns;
  if (rows != old_rows) {
    // The last two rows stay the last two; the rows above them keep their
    // top, unless the cursor would fall below them: then the text moves up
    // as far as it must, as a terminal scrolls.
    const int text_rows = rows - 2, old_text_rows = old_rows - 2;
    const int shift = g_con.row <= old_text_rows ? std::max(0, g_con.row - text_rows) : 0;
    std::vector<std::vector<Cell>> cells(static_cast<std::size_t>(rows), blank_row());
    for (int r = 1; r <= text_rows && r + shift <= old_text_rows; ++r)
      cells[static_cast<std::size_t>(r - 1)] = g_con.cells[static_cast<std::size_t>(r + shift - 1)];
    for (int r = 0; r < 2; ++r)
      cells[static_cast<std::size_t>(rows - 2 + r)] =
          g_con.cells[static_cast<std::size_t>(old_rows - 2 + r)];
    g_con.cells = std::move(cells);
    g_con.row = g_con.row <= old_text_rows ? g_con.row - shift : g_con.row - old_rows + rows;
    g_con.rows = rows;
    window_rows(g_con.dos_top, g_con.dos_bottom, g_con.top, g_con.bottom);
  }
  // Everything again, from a clear screen: what the terminal kept of the
  // old picture stands in the wrong rows.
  emit("\x1b[r" + sgr(kNoColour) + "\x1b[2J");
  const int width = std::min(g_con.cols, kScreenColumns);
  for (int r = 1; r <= g_con.rows; ++r) {
    const std::vector<Cell>& line = g_con.cells[static_cast<std::size_t>(r - 1)];
    int end = width;
    while (end > 0 && line[static_cast<std::size_t>(end - 1)].ch == ' ' &&
           line[static_cast<std::size_t>(end - 1)].colour == kNoColour)
      --end;
    if (end == 0) continue;
    cup(r, 1);
    unsigned char colour = kNoColour;
    for (int c = 0; c < end; ++c) {
      const Cell& cell = line[static_cast<std::size_t>(c)];
      if (cell.colour != colour) emit(sgr(colour = cell.colour));
      put_char(cell.ch);
    }
    emit(sgr(kNoColour));
  }
  if (g_con.window_set)
    emit("\x1b[" + std::to_string(g_con.top) + ";" + std::to_string(g_con.bottom) + "r");
  emit(sgr(g_con.colour));
  g_con.row = std::clamp(g_con.row, 1, g_con.rows);
  cup(g_con.row, std::min(g_con.col, width));
  con_flush();
}

ConsolePos con_position() { return ConsolePos{g_con.row, g_con.col}; }

void con_set_position(ConsolePos pos) {
  console_open();
  if (g_con.kind != ConsoleKind::kTerminal) return;
  g_con.row = pos.row;
  g_con.col = pos.col;
  cup(g_con.row, g_con.col);
  con_flush();
}

void con_flush() {
  std::size_t done = 0;
  while (done < g_con.out.size() && g_con.fd >= 0) {
    const ssize_t put = ::write(g_con.fd, g_con.out.data() + done, g_con.out.size() - done);
    if (put < 0 && interrupted_call(errno)) continue;
    if (put <= 0) break;  // a console that cannot be written to is not an error of the run
    done += static_cast<std::size_t>(put);
  }
  g_con.out.clear();
}

}  // namespace mira
