#include "common/pcboard_sys.h"

#include <gtest/gtest.h>

namespace mira {
namespace {

// What miraback reads back is what the bridge wrote: the two sides of the
// file cannot drift apart unnoticed.
TEST(PcboardSys, DecodeReadsWhatEncodeWrote) {
  UsersRecord caller;
  put_text(caller.bytes.data(), kUserName, "JOHN DOE");
  const PcboardSysNode node{.node_number = "3", .user_record = 7, .session_start_minute = 600};
  const HandOver h{.connection = "2400", .minutes_left = 45, .time_allowed = 60};
  const DoorValues door = decode_pcboard_sys(encode_pcboard_sys(node, caller, h));
  EXPECT_EQ(7, door.user_record);
  EXPECT_EQ(get_text(caller.bytes.data(), kUserName), door.full_name);
  EXPECT_EQ(600 - (60 - 45), door.logon_minute);
  EXPECT_EQ(45, door.minutes_remaining);
  EXPECT_EQ(0, door.time_credit);
}

}  // namespace
}  // namespace mira
