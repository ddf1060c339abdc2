/*
 * Checks the path from raw drop-file bytes or lines, through the take_ templates, into a run's
 * fields, and from those fields to a security level. CallerRun stands in for a real run: the
 * templates need only its member names. Two runs of values are taken into one CallerRun in the
 * LASTUS test, so its order of steps matters.
 */
#include "common/drop_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace mira {
namespace {

// The fields a run holds for the drop file's values.
struct CallerRun {
  BbsType bbs_type = BbsType::kNone;
  std::string com_port_digit;
  std::string caller_name;
  std::string connection;
  bool remote = false;
  std::string security_text;
  std::int16_t privilege_number = 0;
  std::uint8_t privilege_byte = 0;
  std::string time_text;
};

// A zero-filled record with the name at offset 0, where both LASTUS layouts keep it. The name must
// not be longer than size, since the copy does not check.
std::vector<std::uint8_t> lastus(std::size_t size, std::string_view name) {
  std::vector<std::uint8_t> rec(size, 0);
  std::copy(name.begin(), name.end(), rec.begin());
  return rec;
}

TEST(DropFiles, LastusValues) {
  // A name ends at its first zero byte; what follows is left over.
  auto opus = lastus(1083, "  john doe ");
  // Offset 138 is kOpusPrivilege, written here as a plain number so that a wrong constant would
  // show.
  opus[138] = 77;
  put_i16(opus.data(), kOpusLastusSpeed, 2400);
  put_i16(opus.data(), kOpusLastusPort, 1);
  put_i16(opus.data(), kOpusLastusTime, 45);
  CallerRun run;
  // A preset that must be overwritten: the record's port counts from 0, so 1 becomes "2".
  run.com_port_digit = "4";
  take_opus_values(opus.data(), run);
  EXPECT_EQ("JOHN DOE", run.caller_name);
  EXPECT_EQ("2400", run.connection);
  EXPECT_TRUE(run.remote);
  EXPECT_EQ("2", run.com_port_digit);
  EXPECT_EQ(77, run.privilege_byte);
  // The time goes through decimal_text, which leaves a blank before a number that is not negative;
  // port and speed use the variant without it.
  EXPECT_EQ(" 45", run.time_text);

  // The explicit length 11 keeps the zero byte and the "jr" behind it; a plain literal would end
  // at "john doe".
  auto max = lastus(180, std::string("john doe\0jr", 11));
  put_i16(max.data(), kMaxLastusSpeed, 0);
  put_i16(max.data(), kMaxPrivilege, -3);
  put_i16(max.data(), kMaxTimeFigure, -2);
  // The run still holds the OPUS values, so this also shows that remote is reset and the port
  // digit is left alone.
  take_maximus_values(max.data(), run);
  EXPECT_EQ("JOHN DOE", run.caller_name);
  EXPECT_EQ("Local", run.connection);
  EXPECT_FALSE(run.remote);
  EXPECT_EQ("2", run.com_port_digit);  // Maximus names no port
  EXPECT_EQ(-3, run.privilege_number);
  EXPECT_EQ("-2", run.time_text);

  // A speed above 32767 reads as a negative number.
  put_i16(max.data(), kMaxLastusSpeed, static_cast<std::int16_t>(38400 - 65536));
  // 38400 - 65536 is -27136; it is not 0, so the call still counts as remote.
  take_maximus_values(max.data(), run);
  EXPECT_EQ("-27136", run.connection);
  EXPECT_TRUE(run.remote);
}

TEST(DropFiles, RbbsConnectionFromPortAndSpeedLines) {
  struct Case {
    const char* line4;
    const char* line5;
    const char* line6;
    const char* connection;
    bool remote;
    const char* digit;
  };
  const Case kCases[] = {
      {"COM0", "0 BAUD,N,8,1", " 0 ", "Local", false, "0"},
      {"COM1  ", "2400 BAUD,N,8,1", " 0 ", "2400", true, "1"},
      {"COM2", "19200 BAUD,N,8,1", "-1", "19200", true, "2"},
      {"COM2", "0 BAUD,N,8,1", " 0 ", "Local", false, "2"},     // speed 0: local
      {"COM0", "2400 BAUD,N,8,1", " 0 ", "Local", false, "0"},  // port 0: local
      {"  COM3", " 9600 BAUD,N,8,1", "1", "9600", true, "3"},   // line 6 never decides
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.line4) + "|" + c.line5);
    // Line n stands at index n - 1: the names are at 6 and 7, the security level at 10 and the
    // minutes at 11.
    const std::array<std::string, 12> lines = {"BBS",   "SYS",   "OP",     c.line4,
                                               c.line5, c.line6, " mary ", "o'neil ",
                                               "X",     "1",     "300",    " 45.5"};
    CallerRun run;
    take_rbbs_values(lines, run);
    EXPECT_EQ(c.connection, run.connection);
    EXPECT_EQ(c.remote, run.remote);
    EXPECT_EQ(c.digit, run.com_port_digit);
    EXPECT_EQ("MARY O'NEIL", run.caller_name);
    EXPECT_EQ("300", run.security_text);
    EXPECT_EQ(" 45.5", run.time_text);
  }
}

TEST(SecurityLevel, RefreshedFromTheBbsAndHeldToAByte) {
  struct Case {
    BbsType type;
    const char* rbbs_text;
    int privilege;
    int level;
  };
  // The Maximus rows add 20 first: 240 gives 260, held to 255, and -30 gives -10, held to 0.
  const Case kCases[] = {
      {BbsType::kRbbs172, "40", 0, 40}, {BbsType::kRbbs172, "300", 0, 255},
      {BbsType::kRbbs172, "-5", 0, 0},  {BbsType::kRbbs172, "abc", 0, 0},
      {BbsType::kMax102, "", 5, 25},    {BbsType::kMax100, "", 240, 255},
      {BbsType::kMax102, "", -30, 0},   {BbsType::kOpus110, "", 200, 200},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.level);
    CallerRun run;
    run.bbs_type = c.type;
    run.security_text = c.rbbs_text;
    run.privilege_number = static_cast<std::int16_t>(c.privilege);
    // Both privilege fields get the same number, so the layout alone decides: -30 becomes byte 226
    // here, yet the Maximus row expects 0.
    run.privilege_byte = static_cast<std::uint8_t>(c.privilege);
    EXPECT_EQ(c.level, refreshed_security_level(run));
  }
}

}  // namespace
}  // namespace mira
