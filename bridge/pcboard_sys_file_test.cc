#include "bridge/pcboard_sys_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/run_error.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

// The run reads PWRD once: a later look-up, for another level too, answers
// from the entries kept.
TEST(Pwrd, TheRunReadsItOnce) {
  testing::TempDir dir;
  testing::write_file(dir.file("PWRD"), "A,20,30,100\r\nB,21,45,200\r\n");
  BridgeRun run;
  run.pwrd_path = dir.file("PWRD");
  EXPECT_EQ(30, run_pwrd_lookup(run, 20).minutes);
  testing::write_file(dir.file("PWRD"), "A,21,99,99\r\n");
  const PwrdAllowance a = run_pwrd_lookup(run, 21);
  EXPECT_EQ(45, a.minutes);
  EXPECT_EQ(200, a.download_kb);
  EXPECT_EQ(0, run_pwrd_lookup(run, 22).minutes);
}

// A remote call on an error-corrected line, every byte of the record worked
// out from the PCBOARD.SYS layout.
class EncodePcboardSys : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.remote = true;
    run_.caller_record = 258;
    run_.session_start_minute = 600;
    run_.logon_time = "09:45";
    run_.node_number = "3";
    run_.event_time = "04:00";
    run_.event_active = " 0";
    run_.slide_event = "-1";
    run_.com_port_digit = "2";
    put_text(caller_.bytes.data(), kUserName, "JOHN Q DOE");
    put_text(caller_.bytes.data(), kUserPassword, "secret");
  }
  std::string field(const PcboardSys& sys, int offset, int width) {
    return std::string(reinterpret_cast<const char*>(sys.bytes.data()) + offset,
                       static_cast<std::size_t>(width));
  }
  BridgeRun run_;
  UsersRecord caller_;
  HandOver hand_over_{"2400", "/REL", 'Y', 45, 60, 500};
};

TEST_F(EncodePcboardSys, EveryField) {
  struct Case {
    int offset, width;
    std::string bytes;
  };
  using namespace std::string_literals;
  const Case kCases[] = {
      {0, 2, "-1"},                                   // display on
      {2, 2, " 0"},                                   // printer off
      {4, 2, " 0"},                                   // page bell off
      {6, 2, " 0"},                                   // caller alarm off
      {8, 1, " "},                                    // sysop flag
      {9, 2, "-1"},                                   // error-corrected: the /REL marker
      {11, 1, "Y"},                                   // graphics
      {12, 1, "A"},                                   // chat status
      {13, 5, "2400 "},                               // port speed: the connection, no locked speed
      {18, 5, "2400 "},                               // connect speed
      {23, 2, "\x02\x01"s},                           // users record 258
      {25, 15, "JOHN           "},                    // first name
      {40, 12, "SECRET      "},                       // password, upper case
      {52, 2, "\x49\x02"s},                           // logon minute 600 - (60 - 45) = 585
      {54, 2, "\0\0"s},                               // time used today
      {56, 5, "09:45"},                               // logon time
      {61, 2, "\x3c\0"s},                             // 60 minutes allowed
      {63, 2, "\xf4\x01"s},                           // 500 KB download allowance
      {65, 1, "\0"s},                                 // conference 0
      {66, 5, "\x01\0\0\0\0"s},                       // joined: conference 0
      {71, 5, "\0\0\0\0\0"s},                         // scanned: none
      {76, 2, "\0\0"s},                               // conference add time
      {78, 2, "\0\0"s},                               // time credit
      {80, 4, "    "},                                // language
      {84, 25, "JOHN Q DOE" + std::string(15, ' ')},  // full name, as the record has it
      {109, 2, "\x2d\0"s},                            // 45 minutes remaining
      {111, 1, "\x03"s},                              // node 3
      {112, 5, "04:00"},                              // event time
      {117, 2, " 0"},                                 // event active
      {119, 2, "-1"},                                 // slide event
      {121, 4, "\0\0\0\0"s},                          // memorized message number
      {125, 1, "2"},                                  // comm port
      {126, 2, "  "},                                 // reserved
  };
  const PcboardSys sys = encode_pcboard_sys(run_, caller_, hand_over_);
  int next = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(next, c.offset);  // the rows cover every byte once
    EXPECT_EQ(c.bytes, field(sys, c.offset, c.width));
    next = c.offset + c.width;
  }
  EXPECT_EQ(kPcboardSysSize, next);
}

TEST_F(EncodePcboardSys, PortSpeedCommPortAndNode) {
  struct Case {
    const char* what;
    bool remote;
    const char* locked;
    const char* connection;
    const char* port_speed;
    const char* comm_port;
  };
  const Case kCases[] = {
      {"a locked port speed wins", true, "19200", "2400", "19200", "2"},
      {"a local call", false, "", "Local", "0    ", "0"},
      {"a locked speed on a local call", false, "9600", "Local", "9600 ", "0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    run_.remote = c.remote;
    run_.locked_port_speed = c.locked;
    hand_over_.connection = c.connection;
    const PcboardSys sys = encode_pcboard_sys(run_, caller_, hand_over_);
    EXPECT_EQ(c.port_speed, field(sys, 13, 5));
    EXPECT_EQ(c.comm_port, field(sys, 125, 1));
  }
  hand_over_.marker = "";
  EXPECT_EQ(" 0", field(encode_pcboard_sys(run_, caller_, hand_over_), 9, 2));
  run_.node_number = "256";  // one byte holds the node
  EXPECT_EQ(kIllegalFunctionCall,
            testing::error_of([&] { encode_pcboard_sys(run_, caller_, hand_over_); }));
}

}  // namespace
}  // namespace mira
