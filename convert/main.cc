// miraconv: builds the PCBoard users file and its PCBNDX index from the BBS's
// main user file (OPUS 1.10, Maximus 1.00/1.02, RBBS 17.2). With MID it
// refreshes the users file in place; with UPDT it rebuilds it in the BBS's
// new record order after users were deleted. Exit status is always 0.
#include <csignal>
#include <cstdlib>
#include <new>
#include <string_view>

#include "common/bbs_profile.h"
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
#include "platform/signals.h"

namespace mira {
namespace {

// How a run ends. Every ending closes every file (new files not yet in
// place are deleted) and exits with status 0.
[[noreturn]] void end_run(ConvertRun& run) {
  close_all_files(run);
  con_flush();
  std::exit(0);
}

// The closing lines on the screen first.
[[noreturn]] void end_with_closing_lines(ConvertRun& run) {
  show_closing_lines();
  end_run(run);
}

[[noreturn]] void end_with_missing_file(ConvertRun& run, std::string_view what,
                                        std::string_view path) {
  show_missing_file(what, path);
  end_run(run);
}

[[noreturn]] void run_converter(int argc, char** argv) {
  // A log reader that goes away must not stop a conversion half-way; the
  // console drops what it cannot write.
  set_signal_handler(SIGPIPE, SIG_IGN, false);
  ConvertRun run;
  try {                                                        // 1. the error handler
    show_banner();                                             // 2, 3. screen and banner
    if (!parse_command_line(command_tail(argc, argv), run)) {  // 4.
      show_usage();
      end_with_closing_lines(run);
    }
    if (!file_exists(run.config_path))  // 5.
      end_with_missing_file(run, kMissingConfig, run.config_path);
    read_settings(run);                      // 6.
    if (!file_exists(run.pcboard_dat_path))  // 7.
      end_with_missing_file(run, kMissingPcboardDat, run.pcboard_dat_path);
    if (!file_exists(run.bbs_user_path))  // 8.
      end_with_missing_file(run, kMissingBbsUsers, run.bbs_user_path);
    read_pcboard_settings(run);  // 9, 10. PCBOARD.DAT and the default mask
    // What a stopped run left is finished or undone first; one that is
    // finished did the work asked for, and the run ends there.
    if (recover_stopped_run(run)) end_with_closing_lines(run);
    count_bbs_records(run);  // 11. the record count
    if (run.record_count < 1) {
      show_no_records();
      end_with_closing_lines(run);
    }
    refuse_too_many_records(run);
    if (run.update) {  // 12. the update mode ends the run itself
      if (run_update_mode(run) != UpdateOutcome::kComplete) end_with_closing_lines(run);
      end_run(run);
    }
    open_users_file(run);  // 13.
    const bool replacing =
        !run.midnight && run.users_file.fd >= 0 && file_length(run.users_file) > 0;
    if (replacing && !ask_to_continue()) {  // 14. never replaced unasked
      con_line("Conversion safely aborted.");
      end_with_closing_lines(run);
    }
    convert_records(run, replacing);  // 15. box, all records, then the new files in place
    // Maximus 1.00 ends here, without the final message or the closing
    // lines: on purpose (ConversionEnd::kAtLastRecord says why).
    if (bbs_profile(run.bbs_type).conversion_end == ConversionEnd::kAtLastRecord) end_run(run);
    close_all_files(run);  // 16.
    show_conversion_result(run.record_count);
    end_with_closing_lines(run);
  } catch (const RunError& e) {
    show_error_message(e);
    end_with_closing_lines(run);
  } catch (const std::bad_alloc&) {
    show_error_message(RunError{kOutOfMemory});
    end_with_closing_lines(run);
  }
}

}  // namespace
}  // namespace mira

namespace {
constexpr char kHelp[] =
    "Usage: miraconv -c<config file> [MID] [UPDT [DEAD:n]...]\n"
    "The user-file converter: builds the PCBoard users file and its PCBNDX index\n"
    "files from the BBS's user file. MID (the nightly event) refreshes the users\n"
    "file in place; UPDT rebuilds it in the BBS's new order after users were\n"
    "deleted; it refuses to run while the node status file marks a node as in the\n"
    "door (DEAD:n: node n is known to be dead). The exit status is always 0.\n";
}  // namespace

int main(int argc, char** argv) {
  mira::open_standard_descriptors();
  mira::ignore_file_size_signal();
  if (mira::answer_gnu_option(argc, argv, "miraconv", kHelp)) return 0;
  mira::run_converter(argc, argv);
}
