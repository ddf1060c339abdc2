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
#include <vector>

#include "platform/console.h"
#include "platform/signals.h"
#include "platform/terminfo.h"

namespace mira {
namespace {

struct Keyboard {
  bool opened = false;
  int fd = -1;
  bool raw = false;
  termios saved{};
  std::deque<int> pending;
  std::string kf1;                       // the terminal's own F1 string, when known
  std::vector<std::string> key_strings;  // every key string of the terminal's, F1 included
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
  } while (r < 0 && interrupted_call(errno));
  if (r <= 0) return -1;
  unsigned char c = 0;
  ssize_t got;
  do {
    got = ::read(g_kbd.fd, &c, 1);
  } while (got < 0 && interrupted_call(errno));
  if (got == 1) return c;
  if (got < 0 && errno == EAGAIN) return -1;
  g_kbd.fd = -1;  // end of input: no keyboard from now on
  return -1;
}

// Only an escape sequence can be told from typed keys.
// The terminal's key strings from terminfo (platform/terminfo.h). Not
// finding the terminal is no error: the common F1 strings still work, and
// other escape sequences are still dropped whole.
void load_key_strings(int fd) {
  const TerminalEntry& entry = terminal_entry(fd);
  g_kbd.key_strings = entry.key_strings;
  g_kbd.kf1 = entry.kf1;
}

bool is_prefix(const std::string& seq, const std::string& of) {
  return !of.empty() && of.size() > seq.size() && of.compare(0, seq.size(), seq) == 0;
}

const std::string kF1a = "\x1bOP", kF1b = "\x1b[11~";

bool is_f1(const std::string& seq) {
  return seq == kF1a || seq == kF1b || (!g_kbd.kf1.empty() && seq == g_kbd.kf1);
}

// Whether the sequence is a key string of the terminal's, or could still
// become one (or F1) with more bytes.
bool known_key(const std::string& seq) {
  for (const std::string& k : g_kbd.key_strings)
    if (k == seq) return true;
  return false;
}
bool may_become_known(const std::string& seq) {
  if (is_prefix(seq, kF1a) || is_prefix(seq, kF1b)) return true;
  for (const std::string& k : g_kbd.key_strings)
    if (is_prefix(seq, k)) return true;
  return false;
}

// Whether an escape sequence is complete by the ECMA-48 grammar: ESC and one
// byte; ESC, intermediates (0x20 to 0x2F) and a final byte; a control
// sequence ESC [ with parameters and intermediates up to its final byte (0x40
// to 0x7E), and the Linux console's function keys ESC [ [ and one letter; SS3
// ESC O likewise.
bool sequence_complete(const std::string& seq) {
  if (seq.size() < 2) return false;
  const auto b1 = static_cast<unsigned char>(seq[1]);
  const auto last = static_cast<unsigned char>(seq.back());
  if (b1 == '[' || b1 == 'O') {
    if (seq.size() < 3) return false;
    if (b1 == '[' && seq[2] == '[') return seq.size() >= 4;
    return last >= 0x40 && last <= 0x7E;
  }
  if (b1 >= 0x20 && b1 <= 0x2F) return seq.size() >= 3 && last >= 0x30 && last <= 0x7E;
  return true;
}

// An escape sequence longer than this is not one a key sends: it is dropped
// as far as it came.
constexpr std::size_t kLongestSequence = 32;
// The bytes of one key's sequence follow each other within this time.
constexpr int kSequenceGapMs = 30;

// After an ESC: F1, the ESC key itself (27, when nothing follows at once),
// or kKeyNone for any other key's sequence, which is read to its end and
// dropped, so that an arrow or another function key never becomes typed
// text.
int read_escape_sequence() {
  std::string seq(1, '\x1b');
  // The next byte of the sequence; -1 when none follows at once. An ESC
  // cancels the sequence and begins the next one (so ESC ESC, a meta
  // prefix, is dropped as well): it is kept for the next read.
  auto next_byte = [&seq] {
    const int next = read_byte(kSequenceGapMs);
    if (next == 27) {
      g_kbd.pending.push_back(27);
      return -1;
    }
    if (next >= 0) seq.push_back(static_cast<char>(next));
    return next;
  };
  // The terminal's own strings first: they need not follow the grammar.
  for (;;) {
    if (is_f1(seq)) return kKeyF1;
    if (known_key(seq)) return kKeyNone;
    if (!may_become_known(seq) || seq.size() >= kLongestSequence) break;
    if (next_byte() < 0) break;
  }
  if (seq.size() == 1) return g_kbd.pending.empty() ? 27 : kKeyNone;
  while (!sequence_complete(seq) && seq.size() < kLongestSequence)
    if (next_byte() < 0) break;
  return kKeyNone;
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
    load_key_strings(fd);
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
  for (;;) {
    int c;
    if (!g_kbd.pending.empty()) {
      c = g_kbd.pending.front();
      g_kbd.pending.pop_front();
    } else {
      c = read_byte(timeout_ms);
    }
    if (c != 27) return c < 0 ? kKeyNone : c;
    const int key = read_escape_sequence();
    if (key != kKeyNone) return key;
    // A dropped sequence is no key: look for the next one as asked.
    if (g_kbd.pending.empty() && timeout_ms == 0) return kKeyNone;
  }
}

}  // namespace mira
