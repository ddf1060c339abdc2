// caller_update.h: steps 10 and 12 of miraback: what the door left in
// PCBOARD.SYS, and the update of the caller's PCBoard users record and of the
// BBS's own record of the caller.
//
// The BBS record is the LASTUS file's record 1 for OPUS 1.10 (LASTUSxx.DAT,
// 1083 bytes) and Maximus 1.00/1.02 (LASTUSxx.BBS, 180 bytes), or the
// caller's record in the RBBS 17.2 user file (128 bytes). What is written:
//   FIELD                      OPUS          MAX 1.00      MAX 1.02      RBBS
//   city                       36 (36) fill  36 (36) fill  36 (36) fill  62 (24) upper
//   password                   72 (16) fill  112 (16) fill 112 (16) fill 31 (15) upper
//   downloaded today           168 KB i16    170 KB word   170 KB word   93 bytes single
//   uploaded, total            160 KB i32    166 KB word   166 KB word   101 bytes single
//   downloaded, total          164 KB i32    168 KB word   168 KB word   97 bytes single
//   minutes used               156 i16 *     162 i16       162 i16       126 i16 *
//   page length                173 byte      175 byte      175 byte      -
//   files uploaded/downloaded  -             -             -             124 / 122 i16
//   minutes remaining          -             110 i16       -             -
// Minutes used are the current minute of the day less the logon minute (*:
// less the time credit as well). "fill" is the proper-cased text followed by
// zero bytes; "upper" is upper case filled with blanks, as RBBS compares it.
// City and password are written only when the caller changed them in the
// door: a PCBoard value equal to what the converter made of the BBS field
// leaves that field byte for byte as it was.
// RBBS counts bytes where the others count kilobytes; its offset 89 (files
// downloaded today) is left as it is.
#pragma once

#include <string>
#include <string_view>

#include "common/bbs_records.h"
#include "common/users_record.h"
#include "postdoor/run.h"

namespace mira {

// The PCBoard record after the door: the date of last call from the logon
// date (MMDDYY to YYMMDD), and the minutes used of the BBS record as read
// added to its own (not for Maximus 1.02).
void update_pcboard_record(BbsType type, const BbsRecord& bbs, std::string_view logon_date,
                           UsersRecord& user);
// The BBS record after the door, from the PCBoard record and PCBOARD.SYS;
// `minute_of_day` is hours * 60 + minutes of the clock.
void update_bbs_record(BbsType type, const UsersRecord& user, const DoorValues& door,
                       int minute_of_day, BbsRecord& bbs);

// What the files of a call say about its caller. miraback writes back only
// the call the bridge handed over: when the BBS sent its next caller back
// (Outcome::kRet) or the bridge failed (Outcome::kErr), PCBOARD.SYS and the node data file
// still describe the call before, and the drop file another caller.
struct CallerAccounts {
  long sys_record = 0;     // PCBOARD.SYS: users-record number
  std::string sys_name;    // and full name
  long data_record = 0;    // node data file, line 1
  std::string drop_file;   // the BBS's drop file, as named on the screen
  std::string drop_name;   // the caller it names
  std::string users_name;  // the name in users record data_record
  // RBBS: the BBS user file and the name in its record data_record, which
  // the BBS's pack may have given to another user while the caller was in
  // the door. Empty bbs_file: the BBS record is the drop file's (LASTUS).
  std::string bbs_file;
  std::string bbs_name;
};

// Empty when the accounts describe one caller (names compared as the index
// compares them); otherwise the first disagreement, as a line for the screen.
std::string caller_mismatch(const CallerAccounts& a);

void read_door_values(PostdoorRun& run);  // 10. PCBOARD.SYS record 1
// 12. Checks that PCBOARD.SYS, the node data file, the drop file, the
// users record and (RBBS) the BBS user file's record describe one caller,
// and only then writes both records; the
// PCBoard record is read again and rewritten under its lock. When they do
// not, it says why, writes nothing and clears run.handed_over.
void update_caller_records(PostdoorRun& run);

}  // namespace mira
