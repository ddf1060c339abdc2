// serial_fake_test.cc: the scripted line that the dialogue's tests drive.
#include "bridge/serial/serial_fake.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <vector>

#include "bridge/serial/serial.h"
#include "platform/run_error.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

// The zero timeout makes this a look, not a wait. On a closed line serial_poll_fd gives -1, which
// poll skips, so the answer is false.
bool poll_fd_readable() {
  pollfd p{serial_poll_fd(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// Stops at a lost carrier as well as at an empty buffer, since serial_chars_waiting is false for
// both.
std::string read_waiting() {
  std::string keys;
  while (serial_chars_waiting()) keys.push_back(static_cast<char>(serial_read_char()));
  return keys;
}

class SerialFakeTest : public ::testing::Test {
 protected:
  // The fake's state is global, so each test starts and ends with a reset; a hang-up signal noted
  // in one would otherwise leave the next without a carrier.
  void SetUp() override { serial_fake_reset(); }
  void TearDown() override { serial_fake_reset(); }
};

TEST_F(SerialFakeTest, PlaysAScriptedCallInOrder) {
  serial_fake_script("typed ahead");
  serial_fake_script_after("Graphics? (", "Y\r");
  serial_fake_drop_carrier_after("please wait...");
  serial_open(2, 8, 0, 0, FlowControl::kCtsAndXonXoff);
  serial_set_carrier_watch(true);
  // The typed-ahead cue was held while the line was closed and fired in serial_open.
  EXPECT_TRUE(poll_fd_readable());
  serial_flush_input();
  EXPECT_FALSE(serial_chars_waiting());
  EXPECT_FALSE(poll_fd_readable());

  serial_send_text("Do you want Graphics");
  EXPECT_EQ("", read_waiting());  // the cue's text is not all sent yet
  // The cue fires at the "(", the 23rd byte sent, before the rest of this text goes out.
  serial_send_text("? (  )");
  EXPECT_TRUE(poll_fd_readable());
  EXPECT_EQ("Y\r", read_waiting());
  EXPECT_FALSE(poll_fd_readable());

  serial_set_loss_report(true);
  // The last dot drops the carrier. The "\r" then finds it gone, which stops the sending and
  // raises the report switched on above.
  serial_send_text("Now loading, please wait...\r\n");
  EXPECT_TRUE(serial_loss_reported());
  EXPECT_TRUE(serial_carrier_lost());
  EXPECT_TRUE(poll_fd_readable());
  EXPECT_EQ("Do you want Graphics? (  )Now loading, please wait...",
            serial_fake_sent());  // sending stopped where the carrier went
  EXPECT_EQ(0, serial_fake_pending_cues());
  serial_set_dtr(false);
  serial_close();
  const std::vector<std::string> events = {"open 2 8 0 0 3", "watch on", "flush",
                                           "report on",      "dtr low",  "close"};
  EXPECT_EQ(events, serial_fake_events());
  EXPECT_FALSE(serial_fake_dtr());
}

TEST_F(SerialFakeTest, EachCueLooksOnlyAtWhatWasSentAfterThePreviousOne) {
  serial_open(1, 8, 0, 0, FlowControl::kNone);
  serial_fake_script_after("(", "1");
  serial_fake_script_after("(", "2");
  // One "(" fires one cue: the second looks only at bytes sent after these three.
  serial_send_text("a (");
  EXPECT_EQ("1", read_waiting());
  serial_send_text("b");
  EXPECT_EQ("", read_waiting());
  serial_send_char('(');
  EXPECT_EQ("2", read_waiting());
  serial_set_loss_report(true);
  EXPECT_FALSE(serial_loss_reported());  // the carrier is still there
}

TEST_F(SerialFakeTest, OpenFailureAndHangUpSignalActAsOnTheRealLine) {
  serial_fake_fail_open(kDeviceUnavailable);
  EXPECT_EQ(kDeviceUnavailable,
            testing::error_of([] { serial_open(1, 8, 0, 0, FlowControl::kNone); }));
  EXPECT_FALSE(serial_is_open());
  serial_open(1, 8, 0, 0, FlowControl::kNone);  // only the next open fails
  serial_set_loss_report(true);
  // Called directly instead of raising a signal. The scripted carrier stays up, so the checks
  // below rest on the signal flag alone.
  serial_note_hangup_signal();
  EXPECT_TRUE(serial_loss_reported());
  EXPECT_TRUE(poll_fd_readable());
  EXPECT_FALSE(serial_chars_waiting());
  serial_send_text("gone");
  EXPECT_EQ("", serial_fake_sent());
}

}  // namespace
}  // namespace mira
