#include "platform/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/console.h"

// Last: term.h defines macros with common names (lines, columns, ...).
#include <term.h>

namespace mira {
namespace {

struct Keyboard {
  bool opened = false;
  int fd = -1;
  bool raw = false;
  termios saved{};
  std::deque<int> pending;
  std::string kf1;  // the terminal's own F1 string, when known
};

Keyboard g_kbd;

void restore_at_exit() { keyboard_close(); }

// Reads one byte, waiting up to timeout_ms. -1 when none; closes the
// keyboard at end of input.
int read_byte(int timeout_ms) {
  if (g_kbd.fd < 0) return -1;
  pollfd p{g_kbd.fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return -1;
  unsigned char c = 0;
  ssize_t got;
  do {
    got = ::read(g_kbd.fd, &c, 1);
  } while (got < 0 && errno == EINTR);
  if (got == 1) return c;
  if (got < 0 && errno == EAGAIN) return -1;
  g_kbd.fd = -1;  // end of input: no keyboard from now on
  return -1;
}

// The terminal's own F1 string from terminfo (TERM), when it has one. Not
// finding the terminal is no error: the common F1 strings still work.
std::string terminfo_kf1(int fd) {
  int err = 0;
  if (::setupterm(nullptr, fd, &err) != 0 || err != 1) return {};  // 0 is OK, err 1 found
  std::string kf1;
  const char* s = ::tigetstr("kf1");
  if (s != nullptr && s != reinterpret_cast<const char*>(-1)) kf1 = s;
  ::del_curterm(cur_term);
  // Only an escape sequence can be told from typed keys.
  return kf1.size() >= 2 && kf1[0] == '\x1b' ? kf1 : std::string();
}

bool is_prefix(const std::string& seq, const std::string& of) {
  return !of.empty() && of.size() >= seq.size() && of.compare(0, seq.size(), seq) == 0;
}

}  // namespace

void keyboard_open() {
  if (g_kbd.opened) return;
  g_kbd.opened = true;
  const char* setting = std::getenv("MIRA_CONSOLE");
  if (setting != nullptr && std::strcmp(setting, "none") == 0) return;
  int fd = STDIN_FILENO;
  if (setting != nullptr && *setting != '\0') {
    fd = ::open(setting, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
  }
  g_kbd.fd = fd;
  if (::isatty(fd) && ::tcgetattr(fd, &g_kbd.saved) == 0) {
    termios t = g_kbd.saved;
    t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    t.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON));
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) == 0) {
      g_kbd.raw = true;
      std::atexit(restore_at_exit);
    }
    g_kbd.kf1 = terminfo_kf1(fd);
  }
}

void keyboard_close() {
  if (g_kbd.raw && g_kbd.fd >= 0) ::tcsetattr(g_kbd.fd, TCSANOW, &g_kbd.saved);
  g_kbd.raw = false;
}

int keyboard_fd() {
  keyboard_open();
  return g_kbd.fd;
}

bool keyboard_has_buffered() { return !g_kbd.pending.empty(); }

int keyboard_read(int timeout_ms) {
  keyboard_open();
  if (!g_kbd.pending.empty()) {
    const int k = g_kbd.pending.front();
    g_kbd.pending.pop_front();
    return k;
  }
  const int c = read_byte(timeout_ms);
  if (c != 27) return c < 0 ? kKeyNone : c;
  // An escape sequence follows within a few milliseconds, or it was ESC.
  std::string seq(1, '\x1b');
  static const std::string kF1a = "\x1bOP", kF1b = "\x1b[11~";
  for (;;) {
    if (seq == kF1a || seq == kF1b || (!g_kbd.kf1.empty() && seq == g_kbd.kf1)) return kKeyF1;
    if (!is_prefix(seq, kF1a) && !is_prefix(seq, kF1b) && !is_prefix(seq, g_kbd.kf1)) break;
    const int next = read_byte(30);
    if (next < 0) break;
    seq.push_back(static_cast<char>(next));
  }
  for (std::size_t i = 1; i < seq.size(); ++i)
    g_kbd.pending.push_back(static_cast<unsigned char>(seq[i]));
  return 27;
}

}  // namespace mira
