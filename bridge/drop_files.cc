/*
 * Fills the run's caller values from the drop file its BBS type uses. A profile without a LASTUS
 * size means a text file read line by line; otherwise one binary record of that size is read. A
 * missing file ends the run here, while an error during reading closes the file and goes on to the
 * caller.
 */
#include "bridge/drop_files.h"

#include <vector>

#include "bridge/caller_io.h"
#include "bridge/error_trap.h"
#include "bridge/node_files.h"
#include "common/bbs_profile.h"
#include "common/node_names.h"
#include "common/text.h"
#include "platform/file_io.h"
#include "platform/run_error.h"
#include "platform/text_file.h"

namespace mira {

std::string drop_file_name(const BridgeRun& run) {
  return drop_file_path(run.bbs_type, run.bbs_dir, run.node_number, run.multi_node);
}

void read_drop_file(BridgeRun& run) {
  const BbsProfile& profile = bbs_profile(run.bbs_type);
  if (!is_bbs(run.bbs_type)) return;
  // Set before the open, because leave_flag_file names the flag file by this tag when the drop
  // file is missing.
  run.node_tag = node_tag(run.bbs_type, run.node_number, run.multi_node);
  const std::string file = drop_file_name(run);
  // Never returns, since end_run exits the process; the code after each open can rely on an open
  // file.
  const auto missing = [&] {
    show_line("\a\a");
    show_line("File '" + visible_text(file) + "' not found.");
    leave_flag_file(run, Outcome::kErr);
    write_log_line(run, " --> Couldn't find '" + visible_text(file) + "'.");
    show_line();
    end_run(run);
  };
  // The open that reads the file is its existence test.
  if (profile.lastus_size == 0) {  // RBBS: DORINFOn.DEF
    DorinfoLines lines;
    TextReader r;
    if (!open_text_input_if_exists(file, r)) missing();
    close_on_error(r, [&] {
      for (std::string& line : lines) line = read_text_line(r);
    });
    close_text_input(r);
    take_rbbs_values(lines, run);
    return;
  }
  const int size = profile.lastus_size;
  std::vector<std::uint8_t> lastus(static_cast<std::size_t>(size));
  // Never created empty in the BBS's directory when missing.
  DosFile f;
  if (!open_dos_file_if_exists(file, OpenMode::kReadWriteExisting, Share::kShared, size, f))
    missing();
  // A short read throws before the record is locked or any caller value in run changes.
  close_on_error(f, [&] {
    // A file cut short holds no whole caller record to take values from.
    if (read_record(f, 1, lastus.data()) < static_cast<std::size_t>(size))
      throw_run_error(kInputPastEnd);
    lock_record(f, 1);
    take_lastus_record_values(profile.layout, lastus.data(), run);
    unlock_record(f, 1);
  });
  close_dos_file(f);
}

}  // namespace mira
