/*
 * Fills a NodeSettings in stages, each working on what earlier ones stored. parse_command_line
 * supplies the path read_configuration opens, and that file names the PCBOARD.DAT read by
 * read_pcboard_settings. derive_directories and choose_bbs_type need only the configuration
 * values. choose_port_and_flow comes after the PCBOARD.DAT step, which supplies the port digit and
 * may change the flow word.
 */
#include "common/node_settings.h"

#include "common/config.h"
#include "common/node_names.h"
#include "common/pcboard_dat.h"
#include "common/text.h"
#include "platform/dos_path.h"

namespace mira {

bool parse_command_line(std::string_view tail, NodeSettings& settings) {
  if (trim_blanks(tail).empty()) return false;
  // The first call hands over the tail; those with an empty string go on from there, so the loop
  // body must not start another split.
  for (std::string word = next_token(tail, " "); !word.empty(); word = next_token("", " ")) {
    const std::string_view w(word);
    if (w.starts_with("-C") || w.starts_with("/C")) {
      // A bare "-C" stores an empty path over an earlier one, and the result is then false.
      settings.config_path = word.substr(2);
    } else if (w == "MULTI") {
      settings.multi_node = MultiNode::kNetwork;
    } else if (w == "CTS" || w == "XON" || w == "CTS/XON") {
      settings.flow_word = word;
    }
  }
  return !settings.config_path.empty();
}

void read_configuration(NodeSettings& settings) {
  const ConfigLines lines = read_config(settings.config_path);
  settings.work_dir = work_directory(lines[kConfigWorkDirectory]);
  settings.bbs_file_path = lines[kConfigBbsUserFile];
  settings.pcboard_dat_path = lines[kConfigPcboardDat];
  settings.bbs_type_code = lines[kConfigBbsType];
}

void read_pcboard_settings(NodeSettings& settings) {
  const PcboardDat dat = read_pcboard_dat(settings.pcboard_dat_path, kPcboardDatLastLine);
  settings.index_prefix = dat.line[kDatIndexPrefix];
  settings.users_path = dat.line[kDatUsersFile];
  settings.pwrd_path = dat.line[kDatPwrdFile];
  settings.node_status_path = dat.line[kDatNodeStatusFile];
  const std::string& port = dat.line[kDatSerialPort];
  // "COM2" gives "2"; a line under four characters gives no digit.
  settings.com_port_digit = port.size() >= 4 ? port.substr(3, 1) : "";
  // The flag is input and result here: MULTI must already be in it.
  settings.multi_node = multi_node_flag(settings.multi_node, dat);
  settings.node_number = node_number_text(dat);
  check_node_number(settings.node_number);
  settings.event_active = dat.line[kDatEventActive];
  settings.event_time = dat.line[kDatEventTime];
  settings.slide_event = dat.line[kDatSlideEvent];
  // "-1" takes CTS out of the word: "CTS" becomes empty, "CTS/XON" becomes "XON", and "XON" alone
  // stays.
  if (trim_blanks(dat.line[kDatCtsOff]) == "-1") {
    if (settings.flow_word == "CTS") settings.flow_word.clear();
    if (settings.flow_word == "CTS/XON") settings.flow_word = "XON";
  }
  if (trim_blanks(dat.line[kDatPortSpeedLocked]) == "-1")
    settings.locked_port_speed = trim_blanks(dat.line[kDatLockedPortSpeed]);
}

void derive_directories(NodeSettings& settings) {
  settings.bbs_dir = directory_of(settings.bbs_file_path);
  settings.pcboard_dir = directory_of(settings.pcboard_dat_path);
}

void choose_bbs_type(NodeSettings& settings) {
  settings.bbs_type = bbs_type_from_code(trim_blanks(settings.bbs_type_code));
}

FlowControl flow_control_code(std::string_view flow_word) {
  if (flow_word == "CTS") return FlowControl::kCts;
  if (flow_word == "XON") return FlowControl::kXonXoff;
  if (flow_word == "CTS/XON") return FlowControl::kCtsAndXonXoff;
  return FlowControl::kNone;
}

void choose_port_and_flow(NodeSettings& settings) {
  settings.port_number =
      static_cast<int>(to_int16_saturated(numeric_value(settings.com_port_digit)));
  settings.flow_code = flow_control_code(settings.flow_word);
}

}  // namespace mira
