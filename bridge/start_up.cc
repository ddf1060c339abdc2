#include "bridge/start_up.h"

#include <string>

#include "bridge/caller_io.h"
#include "bridge/error_trap.h"
#include "bridge/serial/serial.h"
#include "common/config.h"
#include "common/node_names.h"
#include "common/pcboard_dat.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/dos_path.h"

namespace mira {

bool parse_command_line(std::string_view tail, BridgeRun& run) {
  if (trim_blanks(tail).empty()) return false;
  for (std::string word = next_token(tail, " "); !word.empty(); word = next_token("", " ")) {
    const std::string_view w(word);
    if (w.starts_with("-C") || w.starts_with("/C")) {
      run.config_path = word.substr(2);
    } else if (w == "MULTI") {
      run.multi_node = MultiNode::kNetwork;
    } else if (w == "CTS" || w == "XON" || w == "CTS/XON") {
      run.flow_word = word;
    }
  }
  return !run.config_path.empty();
}

void end_with_usage(BridgeRun& run) {
  show_line(std::string(79, '_'));
  con_bell();
  for (const char* line : {
           "Commandline parameter error!",
           "",
           "Usage:",
           "",
           "  Mirabend -c[Name/Location of Mirabend CFG file] [Flow Type]",
           "",
           "Example:",
           "  Mirabend -cC:\\PCB\\MIRABE1.CFG cts",
           "",
           "Omit Flow Control type from the command line if you want none",
           "For CTS/RTS flow control, specify 'CTS' for [Flow Type]",
           "For XON/XOFF flow control, specify 'XON' for [Flow Type]",
           "For both types specify 'CTS/XON' for [Flow Type]",
       }) {
    show_line(line);
  }
  end_with_flag(run, Outcome::kErr);
}

void end_config_missing(BridgeRun& run) {
  show_line("\a\a");
  show_line("File '" + visible_text(run.config_path) + "' not found.");
  show_line(visible_text(missing_file_line(run.config_path)));
  leave_flag_file(run, Outcome::kErr);
  show_line();
  end_run(run);
}

void read_configuration(BridgeRun& run) {
  const ConfigLines lines = read_config(run.config_path);
  run.work_dir = work_directory(lines[kConfigWorkDirectory]);
  run.bbs_file_path = lines[kConfigBbsUserFile];
  run.pcboard_dat_path = lines[kConfigPcboardDat];
  run.bbs_type_code = lines[kConfigBbsType];
}

void read_pcboard_settings(BridgeRun& run) {
  const PcboardDat dat = read_pcboard_dat(run.pcboard_dat_path, kPcboardDatLastLine);
  run.index_prefix = dat.line[kDatIndexPrefix];
  run.users_path = dat.line[kDatUsersFile];
  run.pwrd_path = dat.line[kDatPwrdFile];
  run.node_status_path = dat.line[kDatNodeStatusFile];
  const std::string& port = dat.line[kDatSerialPort];
  run.com_port_digit = port.size() >= 4 ? port.substr(3, 1) : "";
  run.multi_node = multi_node_flag(run.multi_node, dat);
  run.node_number = node_number_text(dat);
  check_node_number(run.node_number);
  run.event_active = dat.line[kDatEventActive];
  run.event_time = dat.line[kDatEventTime];
  run.slide_event = dat.line[kDatSlideEvent];
  if (trim_blanks(dat.line[kDatCtsOff]) == "-1") {
    if (run.flow_word == "CTS") run.flow_word.clear();
    if (run.flow_word == "CTS/XON") run.flow_word = "XON";
  }
  if (trim_blanks(dat.line[kDatPortSpeedLocked]) == "-1")
    run.locked_port_speed = trim_blanks(dat.line[kDatLockedPortSpeed]);
}

void derive_directories(BridgeRun& run) {
  run.bbs_dir = directory_of(run.bbs_file_path);
  run.pcboard_dir = directory_of(run.pcboard_dat_path);
}

void choose_bbs_type(BridgeRun& run) {
  run.bbs_type = bbs_type_from_code(trim_blanks(run.bbs_type_code));
}

FlowControl flow_control_code(std::string_view flow_word) {
  if (flow_word == "CTS") return FlowControl::kCts;
  if (flow_word == "XON") return FlowControl::kXonXoff;
  if (flow_word == "CTS/XON") return FlowControl::kCtsAndXonXoff;
  return FlowControl::kNone;
}

void choose_port_and_flow(BridgeRun& run) {
  run.port_number = static_cast<int>(to_int16_saturated(numeric_value(run.com_port_digit)));
  run.flow_code = flow_control_code(run.flow_word);
}

void set_up_line(BridgeRun& run) {
  if (!run.remote) {
    serial_set_carrier_watch(false);
    return;
  }
  serial_open(run.port_number, 8, 0, 0, run.flow_code);
  // A loss the line reports while its report is on is taken up between
  // steps (at_step_boundary): no handler to arm here.
  serial_set_carrier_watch(true);
  serial_flush_input();
}

}  // namespace mira
