// cp437.h: code page 437, the character set of the DOS board's text, and
// UTF-8, the host terminal's: the one table between them and the one
// encoder, for the console and the sysop tools alike.
#pragma once

#include <string>

namespace mira {

// The Unicode character that a code-page-437 byte shows (bytes below 128 are
// ASCII).
unsigned cp437_to_unicode(unsigned char c);

// Appends a Unicode character as UTF-8.
void append_utf8(std::string& out, unsigned code);

}  // namespace mira
