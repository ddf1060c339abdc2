/*
 * Builds the bytes of BBS fields from PCBoard values. Text is trimmed, recased and brought to the
 * exact field width before it is stored; counters are held at the field's limit, while minutes out
 * of range raise an error. unchanged_since_conversion works the other way, from BBS to PCBoard, to
 * tell whether a text needs writing.
 */
#include "postdoor/conversions.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "platform/run_error.h"

namespace mira {

std::string proper_case(std::string_view text) {
  std::string s = trim_blanks(text);
  if (s.empty()) return std::string(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto raise = [&s](std::size_t i) {
    if (i < s.size() && s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 'a' + 'A');
  };
  raise(0);
  const auto blank = s.find(' ');
  if (blank != std::string::npos) raise(blank + 1);
  return s;
}

std::string text_fill(std::string_view text, int width) {
  std::string s = trim_blanks(text);
  // Appending first serves both cases: "Rome" becomes 29 bytes, which width 36 fills with 7 blanks
  // and width 24 cuts to 20 zeros.
  s.append(25, '\0');
  s.resize(static_cast<std::size_t>(width), ' ');
  return s;
}

std::string pcboard_text(const std::uint8_t* record, Field field) {
  return cut_at_nul(get_text(record, field));
}

bool unchanged_since_conversion(BbsType type, const std::uint8_t* bbs, Field bbs_field,
                                const std::uint8_t* user, Field user_field) {
  std::string converted = bbs_text_for_pcboard(type, get_text(bbs, bbs_field));
  if (converted.size() > static_cast<std::size_t>(user_field.width))
    converted.resize(static_cast<std::size_t>(user_field.width));
  // Blanks at the right are only filling, so they don't count as a change; leading ones do.
  return trim_right_blanks(converted) == trim_right_blanks(pcboard_text(user, user_field));
}

void put_profile_text(std::uint8_t* record, Field field, std::string_view value) {
  const std::string bytes = text_fill(proper_case(value), field.width);
  std::memcpy(record + field.offset, bytes.data(), bytes.size());
}

void put_rbbs_text(std::uint8_t* record, Field field, std::string_view value) {
  put_text(record, field, upper_ascii(trim_blanks(value)));
}

std::int16_t kilobytes_int16(double bytes) { return to_int16_saturated(bytes / 1024); }
std::int32_t kilobytes_int32(double bytes) { return to_int32_saturated(bytes / 1024); }
std::uint16_t kilobytes_word(double bytes) {
  // Clamped before the cast, since converting an out-of-range double is undefined: 65535.5 KB
  // rounds to 65536 and is held at 65535.
  return static_cast<std::uint16_t>(std::clamp(round_half_even(bytes / 1024), 0.0, 65535.0));
}

std::int16_t minutes_int16(long minutes) {
  if (minutes < -32768 || minutes > 32767) throw_run_error(kOverflow);
  return static_cast<std::int16_t>(minutes);
}

}  // namespace mira
