// start_up.h: the first steps of a run of the bridge: the command line, the
// configuration file, the PCBoard settings of PCBOARD.DAT and the set-up of
// the caller's line.
//
// Command tail: words split at blanks. "-C<path>" or "/C<path>" names the
// configuration file (the last one wins), MULTI turns multi-node operation
// on, CTS, XON or CTS/XON choose the flow control (the last one wins); other
// words are ignored.
#pragma once

#include <string_view>

#include "bridge/bridge_run.h"

namespace mira {

// Takes the words of the command tail. False when the usage text is due: an
// empty tail, or no configuration path.
bool parse_command_line(std::string_view tail, BridgeRun& run);

// The usage text and MIRABE.ERR; ends the run.
[[noreturn]] void end_with_usage(BridgeRun& run);
// The configuration file does not exist: its messages and MIRABE.ERR; ends
// the run.
[[noreturn]] void end_config_missing(BridgeRun& run);

// Reads the four lines of the configuration file.
void read_configuration(BridgeRun& run);

// Takes the PCBOARD.DAT lines the bridge uses (27 to 116) and adjusts the
// flow-control word by the CTS switch of line 57. A node number outside 0 to
// 255 is 5, before any file is touched.
void read_pcboard_settings(BridgeRun& run);

// The BBS directory and the PCBoard directory: their paths up to the last
// backslash.
void derive_directories(BridgeRun& run);
// The BBS type from configuration line 4, blanks removed at both ends.
void choose_bbs_type(BridgeRun& run);

// 2 for "CTS", 1 for "XON", 3 for "CTS/XON", 0 for none.
FlowControl flow_control_code(std::string_view flow_word);
// The port number from the com-port digit and the flow-control code.
void choose_port_and_flow(BridgeRun& run);

// A remote session opens the line and watches its carrier; a local one only
// switches the carrier watch off.
void set_up_line(BridgeRun& run);

}  // namespace mira
