/*
 * Converts text between code page 437 and UTF-8, and formats bytes, padding and numbers for
 * display. Going in, utf8_to_cp437 takes one code point at a time from next_code_point and looks
 * it up in the upper half of the code page. Going out, escape_text and json_string walk the bytes
 * singly and share append_hex_escape for control codes. No state is kept between calls.
 */
#include "tools/text_escape.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace mira {
namespace {

void append_hex_escape(std::string& out, const char* prefix, unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%s%02X", prefix, c);
  out += buf;
}

// Decodes one UTF-8 sequence at text[i]; false when it is malformed.
bool next_code_point(std::string_view text, std::size_t& i, unsigned& code) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  int extra = 0;
  if (b0 < 0x80) {
    code = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    code = b0 & 0x1F;
    extra = 1;
  } else if ((b0 & 0xF0) == 0xE0) {
    code = b0 & 0x0F;
    extra = 2;
  } else if ((b0 & 0xF8) == 0xF0) {
    code = b0 & 0x07;
    extra = 3;
  } else {
    return false;
  }
  // A sequence cut short by the end of the text is rejected before its missing bytes are read: a
  // 3-byte lead at i = 0 with size 2 gives 0 + 2 >= 2.
  if (i + static_cast<std::size_t>(extra) >= text.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
    code = (code << 6) | (b & 0x3F);
  }
  // Overlong forms are not UTF-8.
  if ((extra == 1 && code < 0x80) || (extra == 2 && code < 0x800) ||
      (extra == 3 && code < 0x10000) || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
    return false;
  // The index moves only on success, past the whole sequence, and this is what advances the
  // caller's loop.
  i += static_cast<std::size_t>(extra) + 1;
  return true;
}

}  // namespace

// On failure, out keeps the characters converted before the bad one, so use it only when the
// result is true.
bool utf8_to_cp437(std::string_view utf8, std::string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < utf8.size()) {
    unsigned code = 0;
    if (!next_code_point(utf8, i, code)) return false;
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
      continue;
    }
    int found = -1;
    for (int k = 0; k < 128; ++k)
      if (cp437_to_unicode(static_cast<unsigned char>(0x80 + k)) == code) found = k;
    if (found < 0) return false;
    out.push_back(static_cast<char>(0x80 + found));
  }
  return true;
}

std::string escape_text(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the c < 0x20 test
    // without this cast.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          append_hex_escape(out, "\\x", c);
        } else {
          append_utf8(out, cp437_to_unicode(c));
        }
    }
  }
  return out;
}

std::string json_string(std::string_view bytes, bool cp437) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          append_hex_escape(out, "\\u00", c);
        } else if (c >= 0x80 && cp437) {
          append_utf8(out, cp437_to_unicode(c));
        } else {
          // With cp437 false, high bytes are copied unchecked, so the caller must pass valid
          // UTF-8.
          out.push_back(ch);
        }
    }
  }
  out += "\"";
  return out;
}

std::size_t padding_start(std::string_view bytes) {
  // Returns a length, not a count of padding bytes: "AB" plus three blanks gives 2, and a field of
  // padding alone gives 0.
  std::size_t n = bytes.size();
  while (n > 0 && (bytes[n - 1] == '\0' || bytes[n - 1] == ' ')) --n;
  return n;
}

std::string describe_padding(std::string_view padding) {
  std::string out;
  std::size_t i = 0;
  while (i < padding.size()) {
    const char c = padding[i];
    std::size_t j = i;
    while (j < padding.size() && padding[j] == c) ++j;
    const std::size_t run = j - i;
    if (!out.empty()) out += " + ";
    out += std::to_string(run);
    if (c == '\0') {
      out += " NUL";
    } else {
      // Any byte other than zero is counted as a blank, so pass only the tail that padding_start
      // marks off.
      out += run == 1 ? " blank" : " blanks";
    }
    i = j;
  }
  return out;
}

std::string format_number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == std::floor(value) && std::fabs(value) <= 9007199254740992.0)
    return std::to_string(static_cast<long long>(value));
  char buf[64];
  // to_chars adds no terminator, so the string is built up to r.ptr.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string format_single(float value) {
  if (std::isnan(value) || std::isinf(value) || value == std::floor(value))
    return format_number(value);
  char buf[64];
  // The float overload matters: 1.1f widened to double would print as 1.100000023841858.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

}  // namespace mira
