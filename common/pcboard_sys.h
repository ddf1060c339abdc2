// pcboard_sys.h: PCBOARD.SYS, the door interface file of PCBoard 14.x. One
// record of 128 bytes and nothing else. Text fields left-aligned, blank
// filled; flags "-1" (on) or " 0" (off); numbers int16 little-endian.
//   OFFSET WIDTH  FIELD
//        0     2  display on (flag)          2   2  printer on (flag)
//        4     2  page bell on (flag)        6   2  caller alarm on (flag)
//        8     1  sysop flag                 9   2  error-corrected (flag)
//       11     1  graphics mode Y/N         12   1  node chat status
//       13     5  port speed                18   5  connect speed / "Local"
//       23     2  users-record number       25  15  first name
//       40    12  password                  52   2  logon minute
//       54     2  time used earlier today   56   5  logon time hh:mm
//       61     2  time allowed, minutes     63   2  download allowance, KB
//       65     1  current conference        66   5  conferences joined
//       71     5  conferences scanned       76   2  conference add time
//       78     2  time credit, minutes      80   4  language
//       84    25  full name                109   2  minutes remaining
//      111     1  node number (a byte)     112   5  event time
//      117     2  event active             119   2  slide event
//      121     4  memorized message number (MBF single)
//      125     1  comm port digit          126   2  reserved
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/users_record.h"

namespace mira {

constexpr int kPcboardSysSize = 128;

constexpr Field kSysDisplay{0, 2}, kSysPrinter{2, 2}, kSysPageBell{4, 2}, kSysCallerAlarm{6, 2},
    kSysSysopFlag{8, 1}, kSysErrorCorrected{9, 2}, kSysGraphics{11, 1}, kSysChatStatus{12, 1},
    kSysPortSpeed{13, 5}, kSysConnectSpeed{18, 5}, kSysUserRecord{23, 2}, kSysFirstName{25, 15},
    kSysPassword{40, 12}, kSysLogonMinute{52, 2}, kSysTimeUsedToday{54, 2}, kSysLogonTime{56, 5},
    kSysTimeAllowed{61, 2}, kSysDownloadAllowance{63, 2}, kSysConference{65, 1}, kSysJoined{66, 5},
    kSysScanned{71, 5}, kSysConfAddTime{76, 2}, kSysTimeCredit{78, 2}, kSysLanguage{80, 4},
    kSysFullName{84, 25}, kSysMinutesRemaining{109, 2}, kSysNodeNumber{111, 1},
    kSysEventTime{112, 5}, kSysEventActive{117, 2}, kSysSlideEvent{119, 2},
    kSysMessageNumber{121, 4}, kSysCommPort{125, 1}, kSysReserved{126, 2};

struct PcboardSys {
  std::array<std::uint8_t, kPcboardSysSize> bytes{};
};

inline void put_flag(std::uint8_t* rec, Field f, bool on) { put_text(rec, f, on ? "-1" : " 0"); }

// The node's and the call's values the bridge writes beside the caller's
// users record (PCBOARD.DAT's, the drop file's and the session's). Texts
// left out are empty (never a null view: the field copy takes its bytes).
struct PcboardSysNode {
  std::string_view node_number = "";        // PCBOARD.DAT line 91, as text
  std::string_view locked_port_speed = "";  // line 53 when the port speed is locked
  std::string_view event_time = "", event_active = "", slide_event = "";
  std::string_view com_port_digit = "";
  bool remote = false;
  std::int16_t user_record = 0;
  int session_start_minute = 0;      // minute of the day the bridge's session began
  std::string_view logon_time = "";  // hh:mm
};

// The values of the hand-over that neither the node nor the users record holds.
struct HandOver {
  std::string_view connection = "";  // the connect speed, or "Local"
  std::string_view marker = "";      // "/REL": an error-corrected connection
  char graphics = 'N';               // the caller's answer, Y or N
  double minutes_left = 0;
  int time_allowed = 0;  // minutes: PWRD's for the caller's level, or the fallback
  int download_kb = 0;   // PWRD's download allowance
};

// The 128 bytes of PCBOARD.SYS for the caller's users record. A node number
// outside 0 to 255 is "Illegal function call" (5): the file holds it in one
// byte.
PcboardSys encode_pcboard_sys(const PcboardSysNode& node, const UsersRecord& caller,
                              const HandOver& h);

// What the door left in PCBOARD.SYS, as miraback reads it back.
struct DoorValues {
  std::int16_t logon_minute = 0;
  std::int16_t time_credit = 0;
  std::int16_t minutes_remaining = 0;
  // The call the bridge handed over: the caller's users record and name.
  std::int16_t user_record = 0;
  std::string full_name;
};
DoorValues decode_pcboard_sys(const PcboardSys& sys);

}  // namespace mira
