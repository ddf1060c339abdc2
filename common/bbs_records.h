// bbs_records.h: the BBS's own records, as far as the system uses them.
// Numbers are little-endian signed; "single" is IEEE 754 single precision;
// text fields end at a zero byte or are blank-filled. Bytes not listed are
// not interpreted and survive a read-modify-write unchanged.
//
// OPUS 1.10 user record, 1024 bytes (the LASTUS record, 1083 bytes, has the
// same layout in its first 1024 bytes and the line values after them):
//   OFFSET WIDTH  FIELD
//        0    36  user name            36   36  city
//       72    16  password             88   16  telephone number
//      136     2  number of calls     138    1  privilege (security level)
//      156     2  minutes used        160    4  KB uploaded, total (int32)
//      164     4  KB downloaded, total (int32)
//      168     2  KB downloaded today 173    1  page length
//   LASTUS only: 1024 2 connect speed (0: local)  1026 2 serial port from 0
//                1030 2 time figure
//
// Maximus 1.00 / 1.02 user record and LASTUS record, 180 bytes:
//        0    36  user name            36   36  city
//       93    15  telephone number    112   16  password
//      110     2  time figure (LASTUS; Maximus 1.00: minutes remaining)
//      128     2  number of calls     140    2  privilege level
//      162     2  minutes used (LASTUS)
//      164     2  connect speed (LASTUS; 0: local)
//      166     2  KB uploaded, total  168    2  KB downloaded, total
//      170     2  KB downloaded today 175    1  page length
//   The three KB counters are unsigned words (0..65535), as Maximus declares them.
//
// RBBS 17.2 user record, 128 bytes:
//        0    31  user name            31   15  password
//       46     2  security level       48    2  number of calls
//       50    12  user options (byte 60: page length)
//       62    24  city                 86    3  copied to the user comment
//       89     4  files downloaded today (as the BBS keeps it)
//       93     4  bytes downloaded today (single)
//       97     4  bytes downloaded, total (single)
//      101     4  bytes uploaded, total (single)
//      119     3  date: year, month, day as byte values
//      122     2  files downloaded    124    2  files uploaded
//      126     2  minutes used
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace mira {

enum class BbsType { kNone, kOpus110, kMax100, kMax102, kRbbs172 };

// From the configuration's type code compared as exact text ("1".."4").
BbsType bbs_type_from_code(std::string_view code);
// The user-file record length of a type (0 for none).
int bbs_user_record_size(BbsType type);

constexpr int kOpusUserSize = 1024;
constexpr int kOpusLastusSize = 1083;
constexpr int kMaxUserSize = 180;
constexpr int kMaxLastusSize = 180;
constexpr int kRbbsUserSize = 128;

constexpr Field kOpusName{0, 36}, kOpusCity{36, 36}, kOpusPassword{72, 16}, kOpusPhone{88, 16},
    kOpusCalls{136, 2}, kOpusPrivilege{138, 1}, kOpusMinutesUsed{156, 2}, kOpusKbUploaded{160, 4},
    kOpusKbDownloaded{164, 4}, kOpusKbToday{168, 2}, kOpusPageLength{173, 1},
    kOpusLastusSpeed{1024, 2}, kOpusLastusPort{1026, 2}, kOpusLastusTime{1030, 2};

constexpr Field kMaxName{0, 36}, kMaxCity{36, 36}, kMaxPhone{93, 15}, kMaxTimeFigure{110, 2},
    kMaxPassword{112, 16}, kMaxCalls{128, 2}, kMaxPrivilege{140, 2}, kMaxMinutesUsed{162, 2},
    kMaxLastusSpeed{164, 2}, kMaxKbUploaded{166, 2}, kMaxKbDownloaded{168, 2}, kMaxKbToday{170, 2},
    kMaxPageLength{175, 1};

constexpr Field kRbbsName{0, 31}, kRbbsPassword{31, 15}, kRbbsSecurity{46, 2}, kRbbsCalls{48, 2},
    kRbbsOptions{50, 12}, kRbbsPageLength{60, 1}, kRbbsCity{62, 24}, kRbbsCommentChars{86, 3},
    kRbbsFilesToday{89, 4}, kRbbsBytesToday{93, 4}, kRbbsBytesDownloaded{97, 4},
    kRbbsBytesUploaded{101, 4}, kRbbsDate{119, 3}, kRbbsFilesDownloaded{122, 2},
    kRbbsFilesUploaded{124, 2}, kRbbsMinutesUsed{126, 2};

// PCBoard's security level for a Maximus privilege: the privilege plus 20,
// so that privilege -20 is level 0.
constexpr int kMaxPrivilegeToSecurity = 20;
constexpr int pcboard_security_of_max_privilege(int privilege) {
  return privilege + kMaxPrivilegeToSecurity;
}

// A text field of a BBS record as the converter takes it into PCBoard's
// record: OPUS and Maximus keep C strings, cut at the first zero byte; then
// trailing blanks removed and a to z upper-cased (RBBS: those two only).
std::string bbs_text_for_pcboard(BbsType type, std::string_view field);

// A BBS record of any type: its bytes, sized to the record length.
struct BbsRecord {
  std::vector<std::uint8_t> bytes;
};

inline BbsRecord make_bbs_record(int size) {
  return BbsRecord{std::vector<std::uint8_t>(static_cast<std::size_t>(size), 0)};
}

}  // namespace mira
