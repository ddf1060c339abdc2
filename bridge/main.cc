// mirabend: the logon bridge. Started by the BBS on the node that took the
// call, it finds the caller in the PCBoard users file, asks the graphics
// question, writes PCBOARD.SYS and leaves a flag file for the BBS's batch
// file (common/outcome.h): go (start the door), ret (back to the BBS) or err.
#include <new>

#include "bridge/bridge_run.h"
#include "bridge/drop_files.h"
#include "bridge/error_trap.h"
#include "bridge/line_watch.h"
#include "bridge/node_files.h"
#include "bridge/session.h"
#include "bridge/start_up.h"
#include "bridge/status_display.h"
#include "common/program_info.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/descriptors.h"
#include "platform/dos_file.h"
#include "platform/keyboard.h"
#include "platform/run_error.h"
#include "platform/signals.h"

namespace {
constexpr char kHelp[] =
    "Usage: mirabend -c<config file> [CTS|XON|CTS/XON] [MULTI]\n"
    "The logon bridge: run by the BBS's door batch file on the node of a call.\n"
    "It reads the caller from the BBS's drop file, finds the caller in the PCBoard\n"
    "users file, asks the graphics question, writes PCBOARD.SYS and leaves a flag\n"
    "file in the current directory: MIRABEnn.GO (start the door), MIRABEnn.RET\n"
    "(back to the BBS) or MIRABEnn.ERR (an error; see DALVIGn.LOG).\n"
    "The exit status is always 0.\n";
}  // namespace

int main(int argc, char** argv) {
  mira::open_standard_descriptors();
  mira::ignore_file_size_signal();
  if (mira::answer_gnu_option(argc, argv, "mirabend", kHelp)) return 0;
  using namespace mira;
  BridgeRun run;
  try {
    arm_error_trap(run);  // 1. in force before anything can fail
    console_open();
    keyboard_open();
    catch_signals();
    if (!parse_command_line(command_tail(argc, argv), run)) {  // 2.
      end_with_usage(run);
    }
    if (!file_exists(run.config_path)) end_config_missing(run);  // 3.
    read_configuration(run);                                     // 4.
    read_pcboard_settings(run);                                  // 5.
    derive_directories(run);                                     // 6.
    con_clear();                                                 // 7.
    choose_bbs_type(run);                                        // 8.
    run.today = date_mmddyy(local_now());                        // 9.
    open_log(run);                                               // 10.
    read_drop_file(run);                                         // 11.
    mark_node(run);                                              // 12.
    con_clear();
    choose_port_and_flow(run);  // 13.
    set_up_line(run);           // 14.
    arm_sysop_key(run);         // 15.
    at_step_boundary(run);
    prepare_node_data(run);  // 16.
    // 78 columns here and 79 when the dialogue redraws the bar
    // (session.cc): not a slip. Row 24 has always been drawn at these two
    // widths: on the sysop's screen (and in the tests that compare it cell
    // by cell) column 79 of row 24 takes the bar's colour only once the
    // dialogue has begun.
    draw_status_bar(run, 78);
    at_step_boundary(run);
    run.minutes_left = numeric_value(run.time_text);  // 17.
    run_caller_session(run, run.connection, run.caller_name, run.minutes_left);
    at_step_boundary(run);
    end_with_flag(run, Outcome::kRet);  // 18.
  } catch (const RunError& e) {
    error_trap(run, e);
  } catch (const std::bad_alloc&) {
    error_trap(run, kOutOfMemory);
  }
}
