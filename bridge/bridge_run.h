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
#include "common/multi_node.h"
#include "common/pwrd.h"
#include "common/users_record.h"
#include "platform/dos_file.h"

namespace mira {

struct BridgeRun {
  // Command line.
  std::string config_path;                        // upper case, as the command tail is
  std::string flow_word;                          // "", "CTS", "XON" or "CTS/XON"
  MultiNode multi_node = MultiNode::kSingleNode;  // MULTI; PCBOARD.DAT line 90 replaces it

  // Configuration file.
  std::string work_dir;  // line 1, one trailing backslash removed
  std::string bbs_file_path;
  std::string pcboard_dat_path;
  std::string bbs_type_code;
  std::string bbs_dir;      // line 2 up to its last backslash
  std::string pcboard_dir;  // line 3 up to its last backslash: PCBOARD.SYS lives there
  BbsType bbs_type{};       // none until start-up chooses one
  std::string today;        // MMDDYY at start-up

  // PCBOARD.DAT.
  std::string index_prefix;       // line 28
  std::string users_path;         // line 29
  std::string pwrd_path;          // line 32
  std::string node_status_path;   // line 41
  std::string com_port_digit;     // 4th character of line 52, or the drop file's port
  std::string locked_port_speed;  // line 53 trimmed when line 54 is "-1"
  std::string event_active;       // line 112
  std::string event_time;         // line 113
  std::string slide_event;        // line 116
  std::string node_number;        // line 91 as a number, no blanks; empty when not reached
  // The node's status record holds the bridge's mark: a run that ends
  // without handing the caller to the door frees it again.
  bool node_marked = false;

  // Drop file.
  std::string node_tag;  // names the LASTUS file and the flag files
  std::string caller_name;
  std::string connection;  // connect speed as text, or "Local"
  bool remote = false;
  std::string security_text;          // RBBS
  std::int16_t privilege_number = 0;  // Maximus
  std::uint8_t privilege_byte = 0;    // OPUS
  std::string time_text;
  double minutes_left = 0;

  // The line.
  int port_number = 0;
  FlowControl flow_code = FlowControl::kNone;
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
