// text_escape.h: how the sysop tools show record bytes. Fixed-width fields
// hold code-page-437 text that may carry zero bytes and control codes; the
// tools show it readably on a UTF-8 terminal and in JSON, and read the
// UTF-8 sample data back into code page 437.
#pragma once

#include <string>
#include <string_view>

#include "platform/cp437.h"

namespace mira {

// UTF-8 text to code page 437. False when the text is not valid UTF-8 or
// holds a character that code page 437 lacks.
bool utf8_to_cp437(std::string_view utf8, std::string& out);

// A field's bytes as the text view shows them: code-page-437 characters as
// UTF-8; a zero byte, a control code or DEL as \xNN (\t, \r, \n by name);
// a backslash and a double quote escaped.
std::string escape_text(std::string_view bytes);

// A JSON string literal, quotes included. With `cp437` the bytes are code
// page 437 (record fields); otherwise they are passed through as UTF-8 (host
// paths). Control codes are written as \u00XX.
std::string json_string(std::string_view bytes, bool cp437 = true);

// The padding that follows a field's value: the longest run at its end made
// of zero bytes and blanks.
std::size_t padding_start(std::string_view bytes);
// That padding described in words: "15 blanks", "25 NUL + 7 blanks"; empty
// when there is none.
std::string describe_padding(std::string_view padding);

// A number as the tools print it: the shortest text that reads back as the
// same value, whole numbers without a fraction or exponent up to 2^53
// ("nan", "inf" and "-inf" as such). format_single does the same for a
// 4-byte single, so that 1.1 shows as 1.1 and not as its double expansion.
std::string format_number(double value);
std::string format_single(float value);

}  // namespace mira
