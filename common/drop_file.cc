#include "common/drop_file.h"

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
  return {speed.substr(0, speed.find(' ')), true};
}

}  // namespace mira
