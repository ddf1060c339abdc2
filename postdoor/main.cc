// main.cc: miraback, the post-door updater. It runs after the door on the
// node of the call: it frees the node in the node status file, dates the
// caller's PCBoard users record and adds the BBS's minutes to it, and carries
// the caller's counters, time and profile fields back into the BBS's own
// record. Its output goes to the console only; the exit status is always 0.
#include <new>

#include "common/pcboard_dat.h"
#include "common/program_info.h"
#include "common/sharing_conflict.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/descriptors.h"
#include "platform/dos_file.h"
#include "platform/run_error.h"
#include "platform/signals.h"
#include "postdoor/caller_update.h"
#include "postdoor/node_files.h"
#include "postdoor/run.h"
#include "postdoor/start_up.h"

namespace {

void report_success(mira::PostdoorRun& run) {
  if (!run.handed_over) return;  // nothing was written back, and the screen said why
  mira::con_line("MIRABACK v" MIRA_VERSION " has updated the USER file");
}

}  // namespace

namespace {
constexpr char kHelp[] =
    "Usage: miraback -c<config file> [MULTI]\n"
    "The post-door updater: run after the door on the node of the call, only when\n"
    "mirabend left MIRABEnn.GO. It frees the node, dates the caller's PCBoard\n"
    "record and writes the caller's time, counters, city, password and page\n"
    "length back into the BBS's files. The exit status is always 0.\n";
}  // namespace

int main(int argc, char** argv) {
  mira::open_standard_descriptors();
  mira::ignore_file_size_signal();
  if (mira::answer_gnu_option(argc, argv, "miraback", kHelp)) return 0;
  using namespace mira;
  PostdoorRun run;
  run.command_tail = command_tail(argc, argv);
  set_conflict_retry_hook(retry_sharing_conflict);
  try {
    run_step(run, parse_command_line);     // 1. an empty command line: usage, end
    run_step(run, check_config_file);      // 2.
    run_step(run, read_configuration);     // 3.
    run_step(run, check_data_files);       // 4.
    run_step(run, read_pcboard_settings);  // 5.
    check_node_number(run.node_number);    // a node no board can have ends the run (5)
    run_step(run, derive_directories);     // 6.
    run_step(run, check_settings);         // 7.
    run_step(run, check_pcboard_sys);      // 8.
    run_step(run, free_node);              // 9.
    run_step(run, read_door_values);       // 10.
    run_step(run, read_node_data);         // 11.
    run_step(run, update_caller_records);  // 12.
    run_step(run, report_success);         // 13.
  } catch (const RunError& e) {
    end_with_error(run, e);
  } catch (const std::bad_alloc&) {
    end_with_error(run, kOutOfMemory);
  }
  end_run(run);
}
