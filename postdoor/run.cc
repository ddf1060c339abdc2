/*
 * Carries the steps under one error rule and leads every ending through end_run. The end_with
 * functions print their message first, and since end_run does not return, a step that calls one
 * goes no further.
 */
#include "postdoor/run.h"

#include <cstdlib>
#include <string>

#include "common/text.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/run_error.h"

namespace mira {

void run_step(PostdoorRun& run, Step step) {
  try {
    step(run);
  } catch (const RunError& e) {
    if (e.number != kIllegalFunctionCall) throw;
    // A step that throws may leave its file open in the run; it is closed here before the next
    // step starts.
    close_all_files(run);
    con_line("Illegal function call uccurred!!!");
  }
}

void close_all_files(PostdoorRun& run) {
  close_dos_file(run.node_status_file);
  close_dos_file(run.pcboard_sys_file);
  close_dos_file(run.users_file);
  close_dos_file(run.bbs_file);
}

void end_with_error(PostdoorRun& run, int number) { end_with_error(run, RunError{number}); }

void end_with_error(PostdoorRun& run, const RunError& e) {
  // end_run closes the files again, so closing has to be repeatable.
  close_all_files(run);
  const std::string line = error_file_line(e);
  if (!line.empty()) con_line(visible_text(line));
  con_line("An Error occurred: " + printed_number(e.number));
  end_run(run);
}

void sound_bells(int count) {
  for (int i = 0; i < count; ++i) con_bell();
}

void end_run(PostdoorRun& run) {
  close_all_files(run);
  con_flush();
  // std::exit does not unwind the stack: the run object in main is never destroyed, so files are
  // closed and output flushed beforehand.
  std::exit(0);
}

void end_with_usage(PostdoorRun& run) {
  con_line(std::string(79, '_'));
  con_line("Commandline paramater ERROR or ERROR in config file!");
  con_line("Usage:");
  con_line(" MIRABACK -c[Loc/name config file]");
  con_line();
  con_line("Example:");
  con_line("   MIRABACK -cC:\\PCB\\BENDMI1.CFG");
  con_line();
  end_run(run);
}

void end_with_missing_file(PostdoorRun& run, std::string_view what, std::string_view path) {
  sound_bells(2);
  con_line(std::string(what) + visible_text(path) + " does not exist.");
  con_line(visible_text(missing_file_line(path)));
  end_run(run);
}

}  // namespace mira
