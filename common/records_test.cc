/*
 * Checks the fixed-width record code: a users record rewritten through a real file, the text and
 * number helpers on records in memory, and the codes, sizes and profiles of the BBS types. Several
 * expected values are spelled out as raw bytes, because a round trip alone would pass if writing
 * and reading were wrong in the same way.
 */
#include <gtest/gtest.h>

#include "common/bbs_profile.h"
#include "common/bbs_records.h"
#include "common/users_record.h"
#include "platform/dos_file.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

TEST(UsersFile, RewriteKeepsEveryByteItDoesNotOwn) {
  testing::TempDir dir;
  // The filler is neither a blank nor a zero, so a stray blank-fill or zero-fill shows up in the
  // comparison.
  std::vector<std::uint8_t> image(2 * 400, 0xA5);
  testing::write_bytes(dir.file("USERS"), image);
  DosFile f = open_dos_file(dir.file("USERS"), OpenMode::kReadWriteOrCreate, Share::kShared, 400);
  UsersRecord rec = read_users_record(f, 2);
  put_i16(rec.bytes.data(), kUserMinutesUsed, 0);
  write_users_record(f, 2, rec);
  close_dos_file(f);
  // Record 2 starts at byte 400 and the minutes field 183 bytes into it; these two bytes are the
  // only change allowed.
  image[400 + 183] = image[400 + 184] = 0;
  EXPECT_EQ(image, testing::read_bytes(dir.file("USERS")));
}

TEST(UsersRecord, FieldHelpers) {
  UsersRecord rec;
  put_text(rec.bytes.data(), kUserSysopComment, "MIRABEND V1.3");
  EXPECT_EQ("MIRABEND V1.3" + std::string(17, ' '), get_text(rec.bytes.data(), kUserSysopComment));
  put_text(rec.bytes.data(), kUserName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0");
  EXPECT_EQ("ABCDEFGHIJKLMNOPQRSTUVWXY", get_text(rec.bytes.data(), kUserName));

  put_byte_counter(rec, kUserBytesToday, 102400);
  // 102400 is 0.78125 * 2^17. The exponent byte comes last, 128 + 17 = 0x91; the fraction is
  // binary 0.11001, and with its leading 1 replaced by the sign bit 0 the byte before it is 0x48.
  const std::uint8_t expected[8] = {0, 0, 0, 0, 0, 0, 0x48, 0x91};
  EXPECT_EQ(0, std::memcmp(expected, rec.bytes.data() + 115, 8));
  EXPECT_EQ(102400, get_byte_counter(rec, kUserBytesToday));
  put_i16(rec.bytes.data(), kUserCalls, -2);
  EXPECT_EQ(0xFE, rec.bytes[108]);
  EXPECT_EQ(0xFF, rec.bytes[109]);
  EXPECT_EQ(-2, get_i16(rec.bytes.data(), kUserCalls));
}

TEST(BbsRecords, TypesAndSizes) {
  EXPECT_EQ(BbsType::kOpus110, bbs_type_from_code("1"));
  EXPECT_EQ(BbsType::kRbbs172, bbs_type_from_code("4"));
  EXPECT_EQ(BbsType::kNone, bbs_type_from_code("1 "));  // exact text
  EXPECT_EQ(BbsType::kNone, bbs_type_from_code("5"));
  EXPECT_EQ(1024, bbs_user_record_size(BbsType::kOpus110));
  EXPECT_EQ(180, bbs_user_record_size(BbsType::kMax102));
  EXPECT_EQ(128, bbs_user_record_size(BbsType::kRbbs172));
  BbsRecord r = make_bbs_record(kRbbsUserSize);
  put_single(r.bytes.data(), kRbbsBytesToday, 1.5f);
  EXPECT_EQ(0x3F, r.bytes[96]);  // 1.5f = 0x3FC00000, little-endian
  EXPECT_EQ(0xC0, r.bytes[95]);
  EXPECT_EQ(1.5f, get_single(r.bytes.data(), kRbbsBytesToday));
  put_i32(r.bytes.data(), Field{0, 4}, -2);
  EXPECT_EQ(-2, get_i32(r.bytes.data(), Field{0, 4}));
}

// The profiles stand in the order of BbsType: one out of place would give a
// type another's rules.
TEST(BbsProfile, EachTypeHasItsOwn) {
  // Going from type to code and back also catches two profiles that share a code, since the code
  // can give only one of the types.
  for (const BbsType type : kBbsTypes) {
    EXPECT_EQ(type, bbs_profile(type).type);
    EXPECT_EQ(type, bbs_type_from_code(bbs_profile(type).code));
  }
  EXPECT_FALSE(is_bbs(BbsType::kNone));
}

}  // namespace
}  // namespace mira
