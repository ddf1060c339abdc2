// keyboard.h: the local keyboard. It is standard input (or the MIRA_CONSOLE
// device): raw and non-blocking on a terminal, plain bytes from a pipe. End
// of input means there is no local keyboard any more, never a stream of keys.
// F1 is ESC O P, ESC [ 1 1 ~ or the terminal's kf1. Any other key that sends
// an escape sequence (the terminal's key strings from terminfo, or a
// sequence by the ECMA-48 grammar) is read whole and dropped: it is no key.
// ESC alone is the ESC key (27).
#pragma once

namespace mira {

constexpr int kKeyNone = -1;
constexpr int kKeyF1 = 0x3B00;  // the DOS scan code of F1, above any byte

// Sets the keyboard up (raw mode on a terminal); restored at exit.
void keyboard_open();
void keyboard_close();
// The descriptor to poll, -1 when there is no keyboard (off, or input ended).
int keyboard_fd();
// Waits up to timeout_ms (0: do not wait, negative: for ever) for a key.
// Returns the byte, kKeyF1, or kKeyNone when no key came (or only a dropped
// sequence, when not waiting).
int keyboard_read(int timeout_ms);
// True when keys are already buffered (no need to poll).
bool keyboard_has_buffered();

}  // namespace mira
