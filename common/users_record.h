// users_record.h: the PCBoard 14.x users file. Fixed 400-byte records, no
// header; record n (from 1) starts at 400*(n-1). Numbers little-endian; text
// blank-filled, no terminator (a record created without a value may hold
// zero bytes). Byte counters are MBF doubles holding bytes.
//   OFFSET WIDTH  FIELD
//        0    25  user name, upper case
//       25    24  city
//       49    12  password, upper case
//       61    13  (not used here; second telephone number)
//       74    13  telephone number
//       87     6  date of last call, yymmdd
//       93     5  time of last call, hh:mm
//       98     1  expert mode, Y/N
//       99     1  default transfer protocol letter
//      100     1  flag bits
//      101     6  date of last file scan, yymmdd
//      107     1  security level
//      108     2  number of calls (int16)
//      110     1  page length
//      111     2  files uploaded (int16)
//      113     2  files downloaded (int16)
//      115     8  bytes downloaded today (MBF double)
//      123    30  user comment
//      153    30  sysop comment
//      183     2  minutes used (int16)
//      185     6  registration expiry date, yymmdd
//      191     1  security level after expiry
//      192     1  last conference
//      193     5  conference registrations (mask)
//      198     5  registrations after expiry (mask)
//      203     5  selected conferences (mask)
//      208     8  total bytes downloaded (MBF double)
//      216     8  total bytes uploaded (MBF double)
//      224     1  marked for deletion, Y/N
//      225     4  last message read, conference 0 (MBF single)
//      229   156  last message read, conferences 1..39 (MBF singles)
//      385     5  (not used here)
//      390     2  reserved word        392..395 reserved bytes
//      396     2  reserved word        398 2 (not used here)
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"
#include "platform/dos_file.h"

namespace mira {

constexpr int kUsersRecordSize = 400;

constexpr Field kUserName{0, 25}, kUserCity{25, 24}, kUserPassword{49, 12},
    kUserSecondPhone{61, 13}, kUserPhone{74, 13}, kUserLastCallDate{87, 6},
    kUserLastCallTime{93, 5}, kUserExpertMode{98, 1}, kUserProtocol{99, 1}, kUserFlagBits{100, 1},
    kUserLastScanDate{101, 6}, kUserSecurity{107, 1}, kUserCalls{108, 2}, kUserPageLength{110, 1},
    kUserFilesUploaded{111, 2}, kUserFilesDownloaded{113, 2}, kUserBytesToday{115, 8},
    kUserComment{123, 30}, kUserSysopComment{153, 30}, kUserMinutesUsed{183, 2},
    kUserExpiryDate{185, 6}, kUserExpirySecurity{191, 1}, kUserLastConference{192, 1},
    kUserConferences{193, 5}, kUserExpiredConferences{198, 5}, kUserSelectedConferences{203, 5},
    kUserBytesDownloaded{208, 8}, kUserBytesUploaded{216, 8}, kUserDeleteFlag{224, 1},
    kUserLastReadConf0{225, 4}, kUserLastReadOthers{229, 156}, kUserUnused385{385, 5},
    kUserReservedWord390{390, 2}, kUserReserved392{392, 1}, kUserReserved393{393, 1},
    kUserReserved394{394, 1}, kUserReserved395{395, 1}, kUserReservedWord396{396, 2},
    kUserUnused398{398, 2};

struct UsersRecord {
  std::array<std::uint8_t, kUsersRecordSize> bytes{};  // zero-filled
};

// Bytes past the end of the file read as zero; that is not an error.
// `within`, when given, is told how many of the record's bytes lay within
// the file (rewrite_users_record wants it).
UsersRecord read_users_record(const DosFile& f, long n, std::size_t* within = nullptr);
void write_users_record(const DosFile& f, long n, const UsersRecord& rec);
// Writes record n back after a read of it under the caller's lock on it:
// `as_read` and `within` are what read_users_record gave (rewrite_record).
void rewrite_users_record(const DosFile& f, long n, const UsersRecord& rec,
                          const UsersRecord& as_read, std::size_t within);

// A byte counter field (MBF double) as a number of bytes, and back.
double get_byte_counter(const UsersRecord& rec, Field f);
void put_byte_counter(UsersRecord& rec, Field f, double bytes);

}  // namespace mira
