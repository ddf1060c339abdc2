// record_mapping.h: how a BBS user record becomes a PCBoard users record.
//
// The mapped fields (BBS offsets in brackets):
//   PCBoard field          OPUS 1.10        Maximus 1.00/1.02   RBBS 17.2
//   user name (0)          name (0)         name (0)            name (0)
//   city (25)              city (36)        city (36)           city (62)
//   password (49)          password (72)    password (112)      password (31)
//   telephone (74)         text at 88, 13   text at 93, 13      -
//   security level (107)   byte 138         privilege 140 + 20  int16 46, 0..255
//   number of calls (108)  int16 136        int16 128           int16 48
//   page length (110)      byte 173         byte 175            byte 60
//   bytes today (115)      int16 168 KB     word 170 KB         single 93, bytes
//   bytes down (208)       int32 164 KB     word 168 KB         single 97, bytes
//   bytes up (216)         int32 160 KB     word 166 KB         single 101, bytes
//   minutes used (183)     int16 156        0                   int16 126
//   RBBS only: files uploaded (111) int16 124, files downloaded (113) int16
//   122, user comment (123) the 3 bytes at 86, date of last file scan (101)
//   the date bytes at 119, deletion flag (224) "N".
//   Conference registrations (193): the record's mask OR the default mask.
// OPUS and Maximus texts: cut at the first zero byte, trailing blanks
// removed, upper case (the telephone number only cut); RBBS texts: trailing
// blanks removed and upper case only. PCBoard's text fields are blank-filled.
// Kilobyte counts are stored as bytes (x 1024); RBBS keeps bytes already.
#pragma once

#include <string>

#include "common/bbs_records.h"
#include "common/pcboard_dat.h"
#include "common/users_record.h"
#include "platform/clock.h"

namespace mira {

// Today's date (yymmdd) and the time of day (hh:mm) that new records get.
struct StampTexts {
  std::string date;
  std::string time;
};
StampTexts stamp_texts(const LocalTime& now);

// The sysop comment of a record the converter creates.
std::string sysop_comment_text();

// The full conversion's defaults for a new record, applied before the
// mapping. The security level after expiry takes the security byte as the
// record holds it now.
void apply_new_record_defaults(BbsType type, UsersRecord& rec, const ConferenceMask& mask,
                               const StampTexts& now);

// The full conversion's mapping. A Maximus privilege whose security level
// would lie outside 0 to 255 is "Illegal function call" (5).
void apply_mapping(BbsType type, const BbsRecord& bbs, UsersRecord& rec,
                   const ConferenceMask& mask);

// The update mode's record for a user the old index does not know.
UsersRecord new_update_record(BbsType type, const BbsRecord& bbs, const ConferenceMask& mask,
                              const StampTexts& now);

// The update mode's refresh of a user's old record, carried over.
void refresh_carried_over_record(BbsType type, const BbsRecord& bbs, UsersRecord& rec,
                                 const ConferenceMask& mask);

// The BBS record's user-name field as stored (36 bytes, RBBS 31).
std::string bbs_name_field(BbsType type, const BbsRecord& bbs);

// The RBBS date bytes (year, month, day) as the six-digit text yymmdd.
std::string rbbs_date_text(const BbsRecord& bbs);

}  // namespace mira
