// miraconv: builds the PCBoard users file and its PCBNDX index from the BBS's
// main user file (OPUS 1.10, Maximus 1.00/1.02, RBBS 17.2). With MID it
// refreshes the users file in place; with UPDT it rebuilds it in the BBS's
// new record order after users were deleted. Exit status is always 0.
#include <csignal>
#include <new>

#include "common/program_info.h"
#include "common/text.h"
#include "convert/convert_run.h"
#include "convert/file_group.h"
#include "convert/full_conversion.h"
#include "convert/start_up.h"
#include "convert/update_mode.h"
#include "platform/console.h"
#include "platform/descriptors.h"
#include "platform/dos_file.h"
#include "platform/run_error.h"

namespace mira {
namespace {

// Ends the run: the closing lines when asked, then every file is closed.
int end_run(ConvertRun& run, bool closing_lines) {
  if (closing_lines) show_closing_lines();
  close_all_files(run);
  con_flush();
  return 0;
}

int run_converter(int argc, char** argv) {
  // A log reader that goes away must not stop a conversion half-way; the
  // console drops what it cannot write.
  std::signal(SIGPIPE, SIG_IGN);
  ConvertRun run;
  try {                                                        // 1. the error handler
    show_banner();                                             // 2, 3. screen and banner
    if (!parse_command_line(command_tail(argc, argv), run)) {  // 4.
      show_usage();
      return end_run(run, true);
    }
    if (!file_exists(run.config_path)) {  // 5.
      show_missing_file(kMissingConfig, run.config_path);
      return end_run(run, false);
    }
    read_settings(run);                        // 6.
    if (!file_exists(run.pcboard_dat_path)) {  // 7.
      show_missing_file(kMissingPcboardDat, run.pcboard_dat_path);
      return end_run(run, false);
    }
    if (!file_exists(run.bbs_user_path)) {  // 8.
      show_missing_file(kMissingBbsUsers, run.bbs_user_path);
      return end_run(run, false);
    }
    read_pcboard_settings(run);  // 9, 10. PCBOARD.DAT and the default mask
    // What a stopped run left is finished or undone first; one that is
    // finished did the work asked for, and the run ends there.
    if (recover_stopped_run(run)) return end_run(run, true);
    count_bbs_records(run);  // 11. the record count
    if (run.record_count < 1) {
      show_no_records();
      return end_run(run, true);
    }
    refuse_too_many_records(run);
    if (run.update) {  // 12. the update mode ends the run itself
      run_update_mode(run);
      return end_run(run, false);
    }
    open_users_file(run);  // 13.
    const bool replacing = !run.midnight && file_length(run.users_file) > 0;
    if (replacing && !ask_to_continue()) {  // 14. never replaced unasked
      con_line("Conversion safely aborted.");
      return end_run(run, true);
    }
    convert_records(run, replacing);  // 15. box, all records, then the new files in place
    if (run.bbs_type == BbsType::kMax100) return end_run(run, false);
    close_all_files(run);  // 16.
    show_conversion_result(run.record_count);
    return end_run(run, true);
  } catch (const RunError& e) {
    show_error_message(e.number);
    return end_run(run, true);
  } catch (const std::bad_alloc&) {
    show_error_message(kOutOfMemory);
    return end_run(run, true);
  }
}

}  // namespace
}  // namespace mira

namespace {
constexpr char kHelp[] =
    "Usage: miraconv -c<config file> [MID] [UPDT]\n"
    "The user-file converter: builds the PCBoard users file and its PCBNDX index\n"
    "files from the BBS's user file. MID (the nightly event) refreshes the users\n"
    "file in place; UPDT rebuilds it in the BBS's new order after users were\n"
    "deleted (run it while no node is in the door). The exit status is always 0.\n";
}  // namespace

int main(int argc, char** argv) {
  mira::open_standard_descriptors();
  if (mira::answer_gnu_option(argc, argv, "miraconv", kHelp)) return 0;
  return mira::run_converter(argc, argv);
}
