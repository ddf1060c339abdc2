// node_settings.h: a node's settings as the bridge takes them, and as
// miracheck judges them: the bridge's command line, the configuration file,
// the PCBoard settings of PCBOARD.DAT and the line's port and flow control.
// One set of rules, so that the check cannot take a node by other rules than
// the program it checks.
//
// Command tail: words split at blanks. "-C<path>" or "/C<path>" names the
// configuration file (the last one wins), MULTI turns multi-node operation
// on, CTS, XON or CTS/XON choose the flow control (the last one wins); other
// words are ignored.
#pragma once

#include <string>
#include <string_view>

#include "common/bbs_records.h"
#include "common/multi_node.h"
#include "platform/flow_control.h"

namespace mira {

struct NodeSettings {
  // Command line.
  std::string config_path;                        // upper case, as the command tail is
  std::string flow_word;                          // "", "CTS", "XON" or "CTS/XON"
  MultiNode multi_node = MultiNode::kSingleNode;  // MULTI; PCBOARD.DAT line 90 replaces it

  // Configuration file.
  std::string work_dir;  // line 1, one trailing backslash removed
  std::string bbs_file_path;
  std::string pcboard_dat_path;
  std::string bbs_type_code;
  std::string bbs_dir;      // line 2 up to its last backslash
  std::string pcboard_dir;  // line 3 up to its last backslash: PCBOARD.SYS lives there
  BbsType bbs_type = BbsType::kNone;

  // PCBOARD.DAT.
  std::string index_prefix;       // line 28
  std::string users_path;         // line 29
  std::string pwrd_path;          // line 32
  std::string node_status_path;   // line 41
  std::string com_port_digit;     // 4th character of line 52, or the drop file's port
  std::string locked_port_speed;  // line 53 trimmed when line 54 is "-1"
  std::string event_active;       // line 112
  std::string event_time;         // line 113
  std::string slide_event;        // line 116
  std::string node_number;        // line 91 as a number, no blanks; empty when not reached

  // The line.
  int port_number = 0;
  FlowControl flow_code = FlowControl::kNone;
};

// Takes the words of the command tail. False when the usage text is due: an
// empty tail, or no configuration path.
bool parse_command_line(std::string_view tail, NodeSettings& settings);

// Reads the four lines of the configuration file.
void read_configuration(NodeSettings& settings);

// Takes the PCBOARD.DAT lines the bridge uses (27 to 116) and adjusts the
// flow-control word by the CTS switch of line 57. A node number outside 0 to
// 255 is 5, before any file is touched.
void read_pcboard_settings(NodeSettings& settings);

// The BBS directory and the PCBoard directory: their paths up to the last
// backslash.
void derive_directories(NodeSettings& settings);
// The BBS type from configuration line 4, blanks removed at both ends.
void choose_bbs_type(NodeSettings& settings);

// 2 for "CTS", 1 for "XON", 3 for "CTS/XON", 0 for none.
FlowControl flow_control_code(std::string_view flow_word);
// The port number from the com-port digit and the flow-control code.
void choose_port_and_flow(NodeSettings& settings);

}  // namespace mira
