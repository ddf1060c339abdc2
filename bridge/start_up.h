// start_up.h: the first steps of a run of the bridge: the endings of a bad
// command line or a missing configuration file, and the set-up of the
// caller's line. The settings themselves (the command line, the
// configuration file, PCBOARD.DAT, port and flow) are read by the rules of
// common/node_settings.h, which miracheck shares.
#pragma once

#include <string_view>

#include "bridge/bridge_run.h"
#include "common/node_settings.h"

namespace mira {

// The usage text and MIRABE.ERR; ends the run.
[[noreturn]] void end_with_usage(BridgeRun& run);
// The configuration file does not exist: its messages and MIRABE.ERR; ends
// the run.
[[noreturn]] void end_config_missing(BridgeRun& run);

// A remote session opens the line and watches its carrier; a local one only
// switches the carrier watch off.
void set_up_line(BridgeRun& run);

}  // namespace mira
