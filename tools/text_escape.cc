/*
 * Converts between code page 437 and UTF-8 and turns record bytes and numbers into printable text.
 * One table serves both directions: cp437_to_unicode indexes it, and utf8_to_cp437 searches it
 * after next_code_point has decoded and checked a sequence. The two string writers share the hex
 * escape and the UTF-8 encoder but differ in what they escape and in how they treat high bytes.
 * The functions keep no state between calls.
 */
#include "tools/text_escape.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace mira {
namespace {

// Code page 437, bytes 128 to 255.
constexpr unsigned short kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void append_hex_escape(std::string& out, const char* prefix, unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%s%02X", prefix, c);
  out += buf;
}

// Decodes one UTF-8 sequence at text[i]; false when it is malformed.
bool next_code_point(std::string_view text, std::size_t& i, unsigned& code) {
  // The caller guarantees that i is inside the text. On failure i stays where it was, though code
  // may already be overwritten.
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
    // Lands here for a continuation byte without a lead byte, and for 0xF8 and above.
    return false;
  }
  // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of the
  // text fails before anything past it is read.
  if (i + static_cast<std::size_t>(extra) >= text.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: for C3 BC, 0x03 shifted left by 6 and joined with 0x3C
    // gives 0xFC.
    code = (code << 6) | (b & 0x3F);
  }
  // Overlong forms are not UTF-8.
  if ((extra == 1 && code < 0x80) || (extra == 2 && code < 0x800) ||
      (extra == 3 && code < 0x10000) || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
    return false;
  i += static_cast<std::size_t>(extra) + 1;
  return true;
}

}  // namespace

// Control codes map to themselves, not to the pictures a DOS screen shows for them.
unsigned cp437_to_unicode(unsigned char c) { return c < 0x80 ? c : kCp437High[c - 0x80]; }

// Encodes without checking, so a surrogate or a value above 0x10FFFF must not be passed. Example:
// 0x2554 needs three bytes, E2 95 94.
void append_utf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The output is cleared first, so the input must not be a view of it. After a failure it holds the
// characters converted before the fault.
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
      if (kCp437High[k] == code) found = k;
    if (found < 0) return false;
    // The table starts at byte 0x80, so index 1 (0x00FC) gives byte 0x81.
    out.push_back(static_cast<char>(0x80 + found));
  }
  return true;
}

std::string escape_text(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    // Plain char may be signed; without the cast byte 0x81 could be negative and pass for a
    // control code below 0x20.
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
          // With cp437 false, high bytes are copied unchecked, so the result is valid UTF-8 only
          // if the input was.
          out.push_back(ch);
        }
    }
  }
  out += "\"";
  return out;
}

// Scans back from the end and stops at the first other byte, so blanks and zeros inside the value
// stay part of it. A field of padding alone gives 0.
std::size_t padding_start(std::string_view bytes) {
  std::size_t n = bytes.size();
  while (n > 0 && (bytes[n - 1] == '\0' || bytes[n - 1] == ' ')) --n;
  return n;
}

// Anything but a zero byte is called a blank, so pass just the part from padding_start onward.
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
      out += run == 1 ? " blank" : " blanks";
    }
    i = j;
  }
  return out;
}

std::string format_number(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Up to 2^53 a double holds whole numbers exactly and the cast fits. Larger ones go to to_chars,
  // which may use an exponent.
  if (value == std::floor(value) && std::fabs(value) <= 9007199254740992.0)
    return std::to_string(static_cast<long long>(value));
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  // to_chars writes no terminating zero; r.ptr marks the end of the text.
  return std::string(buf, r.ptr);
}

std::string format_single(float value) {
  if (std::isnan(value) || std::isinf(value) || value == std::floor(value))
    return format_number(value);
  char buf[64];
  // The float overload finds the shortest text for a single. Widened to double first, 1.1f would
  // print as 1.100000023841858.
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

}  // namespace mira
