/*
 * Turns raw drop-file values into the connection, caller name, port digit and security level a run
 * keeps. For RBBS the port digit also decides whether the call is local. The level is chosen by
 * the profile's record layout, so the values of the other layouts are ignored.
 */
#include "common/drop_file.h"

#include <algorithm>

#include "common/bbs_profile.h"

namespace mira {

DropConnection lastus_connection(double speed) {
  if (speed == 0) return {"Local", false};
  return {decimal_text_no_blank(speed), true};
}

std::string lastus_caller_name(const std::uint8_t* lastus, Field f) {
  return upper_ascii(trim_blanks(cut_at_nul(get_text(lastus, f))));
}

std::string dorinfo_port_digit(const DorinfoLines& lines) {
  const std::string port = trim_blanks(lines[kDorinfoSerialPort]);
  return port.empty() ? "" : port.substr(port.size() - 1);
}

DropConnection dorinfo_connection(const DorinfoLines& lines) {
  const std::string speed = trim_left_blanks(lines[kDorinfoPortSpeed]);
  if (numeric_value(dorinfo_port_digit(lines)) == 0 || numeric_value(speed) == 0)
    return {"Local", false};
  // Without a blank, find gives npos and substr keeps the whole text.
  return {speed.substr(0, speed.find(' ')), true};
}

int drop_file_security_level(BbsType type, std::string_view security_text,
                             std::int16_t privilege_number, std::uint8_t privilege_byte) {
  // The clamp comes before the cast, so a huge RBBS number cannot overflow the int.
  const auto clamp_to_byte = [](double level) {
    return static_cast<int>(std::clamp(round_half_even(level), 0.0, 255.0));
  };
  switch (bbs_profile(type).layout) {
    case BbsLayout::kRbbs:
      return clamp_to_byte(numeric_value(security_text));
    case BbsLayout::kMaximus:
      return clamp_to_byte(pcboard_security_of_max_privilege(privilege_number));
    case BbsLayout::kOpus:
      return privilege_byte;
    case BbsLayout::kNone:
      break;
  }
  return -1;
}

}  // namespace mira
