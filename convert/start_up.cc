/*
 * Turns the command tail, the configuration file and PCBOARD.DAT into the fields of one ConvertRun
 * that the conversion then works from, and writes the console texts around it. The steps build on
 * each other: parsing yields the configuration path, read_settings needs that path and yields the
 * PCBOARD.DAT path, and read_pcboard_settings needs that one in turn. The same run also carries
 * the open files and the pending commit, which close_all_files lets go.
 */
#include "convert/start_up.h"

#include <string>

#include "common/config.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/run_error.h"

namespace mira {

// Update mode ends here both after its commit and when it undoes itself; in the second case
// abandoning the commit is what discards the new files.
void close_all_files(ConvertRun& run) {
  close_dos_file(run.bbs_file);
  close_dos_file(run.users_file);
  run.users_held = false;
  abandon_commit(run.commit);
}

void show_banner() {
  con_clear();
  con_locate(2, 34);
  con_line(std::string("MIRACONV v") + MIRA_VERSION);
  con_line();
  con_line("A conversion utility that converts the users' file from OPUS v1.10, Max v1.00");
  con_line("& v1.02 and RBBS 17.2 & compatible formats to that of PCBoard 14.x.");
  con_line();
}

// On false the run may be partly filled: "-CA.CFG UPDT DEAD:X3" fails with the path and the update
// flag already set.
bool parse_command_line(std::string_view tail, ConvertRun& run) {
  if (tail.empty()) return false;
  // Only the first call passes the tail; the empty argument goes on in the same one, so an empty
  // tail has to return before the loop.
  for (std::string word = next_token(tail, " "); !word.empty(); word = next_token("", " ")) {
    if (word.rfind("-C", 0) == 0 || word.rfind("/C", 0) == 0) {
      // A bare -C stores an empty path over an earlier one, which makes the final test fail.
      run.config_path = word.substr(2);
    } else if (word == "MID") {
      run.midnight = true;
    } else if (word == "UPDT") {
      run.update = true;
    } else if (word.rfind(kDeadNodeWord, 0) == 0) {
      // DEAD:n, the sysop's word for a node whose mark in the node status
      // file outlived its call: n must be a node number.
      const std::string n = word.substr(kDeadNodeWord.size());
      // The length and digit tests come first so that stol can neither throw nor overflow;
      // DEAD:256 passes them and fails on the range.
      if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos ||
          std::stol(n) > kMaxNodeNumber)
        return false;
      run.dead_nodes.push_back(std::stol(n));
    }
  }
  return !run.config_path.empty();
}

void show_usage() {
  con_line(std::string(79, '_'));
  con_line("Command line Parameter error!");
  con_line();
  con_line("Usage:");
  con_line();
  con_line("MIRACONV -c[Loc/name of Mirabend Config File] [MID] [UPDT]");
  con_line();
  con_line("Example:");
  con_line("   MIRACONV -cC:\\PCB\\BENDMI1.CFG mid");
  con_line();
  con_line("Include the `mid' when executed in the midnight event.");
  con_line("Specify UPDT if you are updating the PCBoard Users file after");
  con_line("having deleted users from your MAIN BBS USER file.");
}

void show_missing_file(std::string_view what, std::string_view path) {
  con_bell();
  con_bell();
  con_line(std::string(what) + visible_text(path) + " does not exist.");
  con_line(visible_text(missing_file_line(path)));
}

void read_settings(ConvertRun& run) {
  const ConfigLines lines = read_config(run.config_path);
  run.bbs_user_path = lines[kConfigBbsUserFile];
  run.pcboard_dat_path = lines[kConfigPcboardDat];
  run.bbs_type_code = lines[kConfigBbsType];
  run.bbs_type = bbs_type_from_code(run.bbs_type_code);
}

void read_pcboard_settings(ConvertRun& run) {
  con_line("Parsing PCBOARD.DAT...");
  const PcboardDat dat = read_pcboard_dat(run.pcboard_dat_path);
  run.index_prefix = dat.line[kDatIndexPrefix];
  run.users_path = dat.line[kDatUsersFile];
  run.node_status_path = dat.line[kDatNodeStatusFile];
  run.default_mask = default_conference_mask(dat.line[kDatNewUserConferences]);
}

void show_closing_lines() {
  con_line();
  con_line(kSupportLine);
}

// The number is printed only in the default case; the path errors rely on the file line above
// them.
void show_error_message(const RunError& e) {
  const int number = e.number;
  const std::string line = error_file_line(e);
  if (!line.empty()) con_line(visible_text(line));
  con_line();
  switch (number) {
    case kBadFileNameOrNumber:
    case kBadRecordNumber:
    case kBadFileName:
    case kPathFileAccessError:
    case kPathNotFound:
      con_line("I'm sorry, but you specified bad file(s)/path(s) on the Commandline.");
      break;
    default:
      con_line("Sorry, an unexpected error occurred.  Write down the following number");
      // A cause a sysop can mend is no fault to report.
      con_line((is_mendable(e) ? "and mend the cause named above (see Support in the README):"
                               : "and report it on the project's issue tracker (see the README):") +
               printed_number(number));
      break;
  }
  con_line();
}

}  // namespace mira
