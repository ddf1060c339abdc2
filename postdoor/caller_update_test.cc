/*
 * Runs the two record updates on records in memory, without files or clock: fields are set by
 * offset, then the result or the error number is checked. In the overflow test the records and
 * door values carry over from one check to the next, so the order of its steps matters.
 */
#include "postdoor/caller_update.h"

#include <gtest/gtest.h>

#include "platform/run_error.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

using testing::error_of;

// Minutes outside the 16-bit range are an overflow, never a wrapped value.
TEST(CallerUpdate, MinuteArithmeticOverflowIsAnError) {
  UsersRecord user;
  BbsRecord opus = make_bbs_record(kOpusLastusSize);
  put_i16(user.bytes.data(), kUserMinutesUsed, 32767);
  // 32767 + 1 is one past the top of the field.
  put_i16(opus.bytes.data(), kOpusMinutesUsed, 1);
  EXPECT_EQ(kOverflow,
            error_of([&] { update_pcboard_record(BbsType::kOpus110, opus, "012990", user); }));
  // Maximus 1.02 adds nothing, so nothing overflows.
  BbsRecord max = make_bbs_record(kMaxLastusSize);
  put_i16(max.bytes.data(), kMaxMinutesUsed, 1);
  EXPECT_EQ(0, error_of([&] { update_pcboard_record(BbsType::kMax102, max, "012990", user); }));
  EXPECT_EQ(32767, get_i16(user.bytes.data(), kUserMinutesUsed));

  DoorValues door;
  // 1 - (-32768) = 32769, too large even without a time credit.
  door.logon_minute = -32768;
  EXPECT_EQ(kOverflow, error_of([&] { update_bbs_record(BbsType::kMax100, user, door, 1, max); }));
  door.logon_minute = 2;  // 0 - 2 - 32767
  door.time_credit = 32767;
  EXPECT_EQ(kOverflow,
            error_of([&] { update_bbs_record(BbsType::kOpus110, user, door, 0, opus); }));
  EXPECT_EQ(0, error_of([&] { update_bbs_record(BbsType::kMax100, user, door, 0, max); }));
  EXPECT_EQ(-2, get_i16(max.bytes.data(), kMaxMinutesUsed));  // Maximus takes no credit off
}

TEST(CallerUpdate, LogonDateBecomesYymmdd) {
  struct Case {
    const char* logon;
    const char* date;
  };
  // Characters 5 and 6 go in front of the first four: "90" + "0129". A date of four characters has
  // no year part, and blanks fill the field.
  const Case kCases[] = {
      {"012990", "900129"}, {"123199", "991231"}, {"0129", "0129  "}, {"", "      "}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.logon);
    UsersRecord user;
    update_pcboard_record(BbsType::kMax102, make_bbs_record(kMaxLastusSize), c.logon, user);
    EXPECT_EQ(c.date, get_text(user.bytes.data(), kUserLastCallDate));
  }
}

}  // namespace
}  // namespace mira
