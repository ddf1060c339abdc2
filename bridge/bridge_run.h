// bridge_run.h: the run values of mirabend. One plain struct holds every
// value the steps of a run hand on to later steps; it lives for the whole run
// and keeps no state between runs. Texts start empty and numbers at 0.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "bridge/serial/serial.h"
#include "common/bbs_records.h"
#include "common/drop_file.h"
#include "common/multi_node.h"
#include "common/node_settings.h"
#include "common/pwrd.h"
#include "common/users_record.h"
#include "platform/dos_file.h"

namespace mira {

// The settings (command line, configuration file, PCBOARD.DAT, port and
// flow) and the drop file's caller values come first, read by the rules
// miracheck shares.
struct BridgeRun : NodeSettings, DropFileValues {
  std::string today;  // MMDDYY at start-up

  // The node's status record holds the bridge's mark: a run that ends
  // without handing the caller to the door frees it again.
  bool node_marked = false;

  // Drop file (its caller values are DropFileValues').
  std::string node_tag;  // names the LASTUS file and the flag files
  double minutes_left = 0;

  // The line.
  bool line_hung_up = false;  // the caller's time expired: the call is over, carrier or not

  // Activity log, open for appending from step 10 to the end of the run.
  DosFile log;

  // Node data file and lookup.
  std::string last_caller;
  std::int16_t caller_record = 0;
  UsersRecord caller;  // the caller's users record as the lookup left it

  // Caller session.
  std::string marker;        // "/REL" or four blanks
  std::string session_date;  // MMDDYY
  int session_start_minute = 0;
  int time_limit = 0;  // minutes from PWRD; 0 when no entry matched
  // PWRD's entries, read at the run's first look-up: the sysop's
  // configuration, not changed by any program while a call runs.
  std::vector<PwrdEntry> pwrd;
  bool pwrd_read = false;
  int download_allowance = 0;
  std::string logon_time;  // hh:mm
  char graphics = 'N';

  // Local keys read between steps while looking for F1, kept for the next
  // question as the PC's keyboard buffer would keep them.
  std::deque<int> typed_ahead;
  bool sysop_key_armed = false;

  // Sharing conflicts (multi-node operation).
  bool pause_shown = false;        // the pause message is shown once per run
  double episode_start = 0;        // monotonic seconds at the first failure of an episode
  bool network_timed_out = false;  // an episode lasted five seconds
};

}  // namespace mira
