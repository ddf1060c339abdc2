// timed_input_test.cc: the remote question against the scripted line: what
// the caller is sent for each key, local keys before the line's, the carrier
// tests, and the caller's time running out.
#include "bridge/timed_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/serial/serial.h"
#include "bridge/serial/serial_fake.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

// Before anything reads them: the clock runs 1000 times faster (the four
// minutes of a caller's time take 0.24 s), and the console and the keyboard
// are /dev/null, so a test run from a terminal leaves it alone.
const bool kEnvironmentSet = [] {
  ::setenv("MIRA_TIME_SCALE", "1000", 1);
  ::setenv("MIRA_CONSOLE", "/dev/null", 1);
  return true;
}();

constexpr const char* kPrompt = "Do you want Graphics? ";
const std::string kPromptBox = "Do you want Graphics? (  )\rDo you want Graphics? (";

class RemoteInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kEnvironmentSet);
    serial_fake_reset();
    // The tests call SetUp again for a second case. A copy of a default
    // record: assigning a temporary makes GCC 12 at -O3 warn of an
    // uninitialised string that is not.
    static const BridgeRun kFresh;
    run_ = kFresh;
    run_.remote = true;
    run_.sysop_key_armed = true;
    serial_open(1, 8, 0, 0, FlowControl::kNone);
    serial_set_carrier_watch(true);
    serial_set_loss_report(true);  // as the dialogue leaves it before the question
  }
  void TearDown() override { serial_fake_reset(); }

  // The events after the set-up's.
  std::vector<std::string> events() const {
    std::vector<std::string> e = serial_fake_events();
    e.erase(e.begin(), e.begin() + 3);
    return e;
  }

  BridgeRun run_;
};

TEST_F(RemoteInputTest, KeysAndWhatTheCallerIsSent) {
  struct Case {
    const char* what;
    const char* local;  // keys at the local keyboard, waiting when the question starts
    const char* line;   // what the caller types once the prompt is there
    bool masked;
    const char* answer;
    const char* echo;            // sent after the prompt box
    bool caller_echoes = false;  // the caller's end echoes itself (telnet DONT ECHO)
  };
  const Case kCases[] = {
      {"an answer", "", "Y\r", false, "Y", "Y\r\n\n"},
      {"backspace", "", "N\bY\r", false, "Y", "N\b \bY\r\n\n"},
      {"DEL is backspace", "", "N\x7fY\r", false, "Y", "N\b \bY\r\n\n"},
      {"empty Enter and a third key ignored", "", "\rYES\r", false, "YE", "YE\r\n\n"},
      {"backspace on nothing ignored", "", "\bn\r", false, "n", "n\r\n\n"},
      {"masked", "", "ab\r", true, "ab", "**\r\n\n"},
      {"local keys first", "N\r", "Y\r", false, "N", "N\r\n\n"},
      {"no echo to a caller who echoes", "", "N\bY\r", false, "Y", "\r\n\n", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SetUp();
    for (const char* k = c.local; *k != '\0'; ++k) run_.typed_ahead.push_back(*k);
    serial_fake_remote_echo(!c.caller_echoes);
    serial_fake_script_after(kPromptBox, c.line);
    EXPECT_EQ(c.answer, timed_input(run_, kPrompt, 2, c.masked).text);
    EXPECT_EQ(kPromptBox + c.echo, serial_fake_sent());
    // Accepting the answer turns the loss report off: a loss now does not
    // stop the hand-over.
    EXPECT_EQ(std::vector<std::string>{"report off"}, events());
    serial_fake_drop_carrier();
    EXPECT_FALSE(serial_loss_reported());
  }
}

TEST_F(RemoteInputTest, DeadLineFoundByItsOwnTestsReturnsNothing) {
  // The second time round the report is off (the first answer turned it
  // off): only the question's own carrier tests see the line die.
  serial_set_loss_report(false);
  serial_fake_drop_carrier_after(kPromptBox);
  EXPECT_EQ("", timed_input(run_, kPrompt, 2, false).text);
  EXPECT_EQ(kPromptBox, serial_fake_sent());

  SetUp();
  serial_set_loss_report(false);
  serial_fake_drop_carrier();
  EXPECT_EQ("", timed_input(run_, kPrompt, 2, false).text);
  EXPECT_EQ("", serial_fake_sent());  // gone before the prompt
}

TEST_F(RemoteInputTest, CallerTimeExpiresAtFourMinutesAndTheCallIsOver) {
  const std::string goodbye = "\aKeyBoard Time expired;  GOODBYE.\r\n\n";
  // A modem hangs up when DTR drops: the carrier goes after the goodbye.
  serial_fake_drop_carrier_after(goodbye);
  EXPECT_EQ("", timed_input(run_, kPrompt, 2, false).text);
  EXPECT_EQ(kPromptBox + goodbye, serial_fake_sent());
  EXPECT_EQ((std::vector<std::string>{"report off", "dtr low"}), events());
  EXPECT_FALSE(serial_loss_reported());  // the bridge hung up, the caller did not

  // A line that DTR cannot hang up counts as hung up all the same: what the
  // caller types after the goodbye is not taken, and asking again gets
  // nothing either.
  SetUp();
  serial_fake_script_after(goodbye, "y\r");
  EXPECT_EQ("", timed_input(run_, kPrompt, 2, false).text);
  EXPECT_EQ(kPromptBox + goodbye, serial_fake_sent());
  EXPECT_TRUE(run_.line_hung_up);
  EXPECT_EQ("", timed_input(run_, kPrompt, 2, false).text);
  EXPECT_EQ(kPromptBox + goodbye, serial_fake_sent());
  EXPECT_EQ((std::vector<std::string>{"report off", "dtr low"}), events());
  EXPECT_FALSE(serial_fake_dtr());
}

TEST_F(RemoteInputTest, HangUpWhileTheReportIsOnEndsTheRunBackToTheBbs) {
  testing::TempDir dir;
  serial_fake_drop_carrier_after(kPromptBox);
  EXPECT_EXIT(
      {
        if (::chdir(dir.path().c_str()) != 0) std::abort();
        timed_input(run_, kPrompt, 2, false);
        std::abort();  // never returns
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(testing::path_exists(dir.file("MIRABE.RET")));
}

}  // namespace
}  // namespace mira
