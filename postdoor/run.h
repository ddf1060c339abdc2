// run.h: the run values of miraback and what its numbered steps share: the
// step runner that carries the error rule, closing all files, the messages
// and the ends of a run. The program ends with exit status 0 on every path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/multi_node.h"
#include "common/pcboard_sys.h"
#include "platform/dos_file.h"
#include "platform/run_error.h"

namespace mira {

struct PostdoorRun {
  std::string command_tail;  // upper-cased, leading blanks removed
  std::string config_path;
  MultiNode multi_node = MultiNode::kSingleNode;  // MULTI; PCBOARD.DAT line 90 replaces it
  ConfigLines config;            // 1 work directory, 2 BBS file, 3 PCBOARD.DAT, 4 BBS type code
  std::string users_path;        // PCBOARD.DAT line 29
  std::string node_status_path;  // PCBOARD.DAT line 41
  std::string node_number;       // line 91 as the text of its value; empty when missing
  std::string pcboard_dir;       // directory of PCBOARD.DAT: PCBOARD.SYS lies there
  std::string bbs_dir;           // directory of the BBS file: the LASTUS files lie there
  DoorValues door;
  bool handed_over = true;   // false: the files describe no call the bridge handed over
  double caller_record = 0;  // node data line 1: the caller's users-record number
  std::string logon_date;    // node data line 2: MMDDYY
  // Files open within a step; close_all_files closes those that are open.
  DosFile node_status_file;
  DosFile pcboard_sys_file;
  DosFile users_file;
  DosFile bbs_file;
};

using Step = void (*)(PostdoorRun&);

// Runs one step of the main sequence. An illegal function call (5) is
// reported and skips the rest of that step; the run goes on with the next
// one. Every other error goes on to the handler in main.
void run_step(PostdoorRun& run, Step step);

void close_all_files(PostdoorRun& run);

void sound_bells(int count);

// Closes all files and ends the program with exit status 0.
[[noreturn]] void end_run(PostdoorRun& run);
// The handler's ending: all files closed, then "An Error occurred: " and the
// number as the console prints one (" 53 ").
[[noreturn]] void end_with_error(PostdoorRun& run, int number);
// The same for an error that may name its file: first one line with the
// file and the cause in plain words (error_file_line).
[[noreturn]] void end_with_error(PostdoorRun& run, const RunError& e);
// Shows the usage text, then ends.
[[noreturn]] void end_with_usage(PostdoorRun& run);
// Sounds the bell twice, shows "<what>" + path + " does not exist." and the
// line that says why (missing_file_line), then ends.
[[noreturn]] void end_with_missing_file(PostdoorRun& run, std::string_view what,
                                        std::string_view path);

}  // namespace mira
