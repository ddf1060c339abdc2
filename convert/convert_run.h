// convert_run.h: the values of one converter run, set during start-up in
// this order and fixed afterwards, and the files that stay open across steps.
#pragma once

#include <string>
#include <vector>

#include "common/bbs_records.h"
#include "common/pcboard_dat.h"
#include "platform/dos_file.h"
#include "platform/file_commit.h"

namespace mira {

struct ConvertRun {
  std::string config_path;        // the -c word of the command line
  bool midnight = false;          // MID: refresh in place, minutes used to 0 in the update
  bool update = false;            // UPDT: rebuild in the BBS's new record order
  std::string bbs_user_path;      // configuration line 2
  std::string pcboard_dat_path;   // configuration line 3
  std::string bbs_type_code;      // configuration line 4
  BbsType bbs_type{};             // none until start-up chooses one
  std::string index_prefix;       // PCBOARD.DAT line 28
  std::string users_path;         // PCBOARD.DAT line 29
  std::string node_status_path;   // PCBOARD.DAT line 41
  std::vector<long> dead_nodes;   // DEAD:n words: nodes the sysop knows are not in the door
  ConferenceMask default_mask{};  // from PCBOARD.DAT line 107
  long record_count = 0;          // whole records of the BBS user file

  DosFile bbs_file;         // the BBS user file, record length of its type
  FileStamp bbs_stamp;      // the BBS user file as it was counted
  DosFile users_file;       // the PCBoard users file, 400-byte records
  bool users_held = false;  // users_file is open exclusively for the whole run (UPDT)
  FileCommit commit;        // the new files of the run, put in place as one step
};

// Closes every file the run holds open; new files not yet put in place are
// deleted.
void close_all_files(ConvertRun& run);

}  // namespace mira
