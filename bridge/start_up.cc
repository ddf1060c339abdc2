#include "bridge/start_up.h"

#include <string>

#include "bridge/caller_io.h"
#include "bridge/error_trap.h"
#include "bridge/serial/serial.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/dos_path.h"

namespace mira {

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

void set_up_line(BridgeRun& run) {
  if (!run.remote) {
    // A local run returns before serial_open, so its port number and flow code go unused.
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
