/*
 * Implements the scanning, cleaning, number and date rules for text. Only next_token keeps state
 * between calls: one scan shared by all callers, so a scan must be finished before another begins.
 * The other functions depend on their arguments alone. Number texts build on each other, from
 * decimal_text_no_blank through decimal_text to printed_number, and the saturating conversions
 * round before they limit.
 */
#include "common/text.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace mira {
namespace {

// Holds its own copy of the text, so the caller's buffer may go away between calls; pos is the
// first character not yet examined.
struct TokenScan {
  std::string text;
  std::size_t pos = 0;
};

TokenScan g_scan;

bool is_delimiter(char c, std::string_view delimiters) {
  return delimiters.find(c) != std::string_view::npos;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string next_token(std::string_view text, std::string_view delimiters) {
  // An empty text always means "continue", so a caller that may hold an empty line must test for
  // it before starting a scan.
  if (!text.empty()) {
    g_scan.text.assign(text);
    g_scan.pos = 0;
  }
  const std::string& s = g_scan.text;
  std::size_t i = g_scan.pos;
  while (i < s.size() && is_delimiter(s[i], delimiters)) ++i;
  const std::size_t start = i;
  while (i < s.size() && !is_delimiter(s[i], delimiters)) ++i;
  // The position stays on the delimiter that ended the word; the next call skips it or not by its
  // own delimiter set.
  g_scan.pos = i;
  return s.substr(start, i - start);
}

std::string cut_at_nul(std::string_view text) {
  // A plain loop: the texts are record fields of a few dozen bytes, for
  // which the library's memchr costs more than it saves.
  std::size_t n = 0;
  while (n < text.size() && text[n] != '\0') ++n;
  return std::string(text.substr(0, n));
}

std::string trim_left_blanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return std::string(text.substr(i));
}

std::string trim_right_blanks(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text.substr(0, n));
}

std::string trim_blanks(std::string_view text) { return trim_left_blanks(trim_right_blanks(text)); }

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string visible_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      out += '^';
      // Flipping bit 6 gives the caret letter: 27 becomes 91, "[", and 127 becomes 63, "?".
      out += static_cast<char>(byte ^ 0x40);
    } else {
      out += c;
    }
  }
  return out;
}

std::string command_tail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  // The explicit length 2 makes the zero byte one of the characters searched for.
  const auto end = tail.find_first_of(std::string_view("\r\0", 2));
  if (end != std::string::npos) tail.resize(end);
  return upper_ascii(trim_left_blanks(tail));
}

double numeric_value(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  // The accepted characters are copied out first, so strtod never sees forms it would take by
  // itself, such as "inf" or hexadecimal.
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.push_back(text[i++]);
  bool digits = false;
  while (i < text.size() && is_digit(text[i])) {
    number.push_back(text[i++]);
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    number.push_back(text[i++]);
    while (i < text.size() && is_digit(text[i])) {
      number.push_back(text[i++]);
      digits = true;
    }
  }
  // A lone sign or point is no number.
  if (!digits) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    // strtod does not know the D exponent, so either letter is replaced by "e". The length limit
    // bounds the digits copied.
    std::string exponent = "e";
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent.push_back(text[j++]);
    bool exponent_digits = false;
    while (j < text.size() && is_digit(text[j]) && exponent.size() < 8) {
      exponent.push_back(text[j++]);
      exponent_digits = true;
    }
    // An exponent letter without digits is dropped: "1e" gives 1.
    if (exponent_digits) number += exponent;
  }
  const double v = std::strtod(number.c_str(), nullptr);
  return std::isfinite(v) ? v : 0;
}

double round_half_even(double value) {
  if (!std::isfinite(value)) return 0;
  const double r = std::round(value);
  // Halving makes the even choice: 2.5 gives 2 * round(1.25) = 2, and 3.5 gives 2 * round(1.75) =
  // 4.
  if (std::fabs(value - std::trunc(value)) == 0.5) return 2.0 * std::round(value / 2.0);
  return r;
}

std::int16_t to_int16_saturated(double value) {
  // The limits are tested before the cast, because converting a double outside the integer's range
  // is undefined. NaN and infinity have become 0 by then.
  const double r = round_half_even(value);
  if (r > 32767) return 32767;
  if (r < -32768) return -32768;
  return static_cast<std::int16_t>(r);
}

std::int32_t to_int32_saturated(double value) {
  const double r = round_half_even(value);
  if (r > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (r < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

std::string decimal_text_no_blank(double value) {
  if (!std::isfinite(value)) value = 0;
  char buf[64];
  // Whole numbers keep all their digits here; the seven-digit form below would turn 12345678 into
  // 1.234568E+07. The test for zero removes the sign of a negative zero.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", value == 0 ? 0.0 : value);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.7G", value);
  std::string s(buf);
  // A fraction below one is written without its leading zero (".5").
  if (s.rfind("0.", 0) == 0) s.erase(0, 1);
  if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
  return s;
}

std::string decimal_text(double value) {
  const std::string s = decimal_text_no_blank(value);
  return s[0] == '-' ? s : " " + s;
}

std::string printed_number(double value) { return decimal_text(value) + " "; }

namespace {
// Two digits with a leading zero, the sign dropped; a year loses its century, so 1990 gives "90".
std::string two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v % 100 < 0 ? -(v % 100) : v % 100);
  return buf;
}
}  // namespace

std::string date_mmddyy(const LocalTime& t) { return two(t.month) + two(t.day) + two(t.year); }
std::string date_yymmdd(const LocalTime& t) { return two(t.year) + two(t.month) + two(t.day); }
std::string date_log(const LocalTime& t) {
  char buf[32];
  // The remainders keep each part within its width.
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return buf;
}
std::string time_log(const LocalTime& t) {
  return two(t.hour) + ":" + two(t.minute) + ":" + two(t.second);
}
std::string time_hhmm(const LocalTime& t) { return two(t.hour) + ":" + two(t.minute); }

}  // namespace mira
