#include "postdoor/conversions.h"

#include <gtest/gtest.h>

#include "platform/run_error.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

using namespace std::string_literals;

TEST(ProperCase, RaisesFirstLetterAndTheOneAfterTheFirstBlank) {
  struct Case {
    std::string in, out;
  };
  const Case kCases[] = {
      {"  NEW YORK CITY ", "New York city"},
      {"ABC DEF GHI", "Abc Def ghi"},  // only the first blank counts
      {"rome", "Rome"},
      {"A  B", "A  b"},        // the character after the first blank is a blank
      {"1ST AVE", "1st Ave"},  // a digit is not raised, nor is the letter after it
      {"O'BRIEN", "O'brien"},
      {"\x8E"
       "BC",
       "\x8E"
       "bc"},          // only A to Z change case
      {"   ", "   "},  // blanks only: as it was
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, proper_case(c.in));
  }
}

TEST(TextFill, TwentyFiveZeroBytesThenBlanks) {
  struct Case {
    std::string text;
    int width;
    std::string bytes;
  };
  const Case kCases[] = {
      {"New York city", 36, "New York city" + std::string(23, '\0')},  // 38 bytes cut to 36
      {"Rome", 36, "Rome" + std::string(25, '\0') + std::string(7, ' ')},
      {"Rome", 24, "Rome" + std::string(20, '\0')},
      {"  Rome  ", 16, "Rome" + std::string(12, '\0')},  // blanks around are dropped
      {"", 36, std::string(25, '\0') + std::string(11, ' ')},
      {"   ", 25, std::string(25, '\0')},
      {"Abcdefghijklmnopqrstuvwx", 24, "Abcdefghijklmnopqrstuvwx"},  // no zero byte left
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text + "/" + std::to_string(c.width));
    EXPECT_EQ(c.bytes, text_fill(c.text, c.width));
  }
}

TEST(ProfileText, PcboardFieldToBbsField) {
  std::uint8_t pcb[24];
  const std::string city = "ROME\0\0XY"s + std::string(16, ' ');  // cut at the zero byte
  std::memcpy(pcb, city.data(), 24);
  const std::string value = pcboard_text(pcb, Field{0, 24});
  EXPECT_EQ("ROME", value);

  std::uint8_t bbs[40];
  std::memset(bbs, 0x5A, sizeof bbs);
  put_profile_text(bbs, Field{2, 36}, value);
  EXPECT_EQ(
      "\x5A\x5A"
      "Rome" +
          std::string(25, '\0') + std::string(7, ' ') + "\x5A\x5A",
      std::string(reinterpret_cast<char*>(bbs), sizeof bbs));
  put_rbbs_text(bbs, Field{2, 15}, " abc def ");
  EXPECT_EQ("ABC DEF" + std::string(8, ' '), std::string(reinterpret_cast<char*>(bbs) + 2, 15));
}

TEST(Kilobytes, RoundHalfToEvenAndHoldAtTheLimit) {
  struct Case {
    double bytes;
    std::int16_t i16;
    std::int32_t i32;
  };
  const Case kCases[] = {
      {1536, 2, 2},  // 1.5
      {2560, 2, 2},  // 2.5
      {3584, 4, 4},  // 3.5
      {-1536, -2, -2},
      {0, 0, 0},
      {40000.0 * 1024, 32767, 40000},
      {-40000.0 * 1024, -32768, -40000},
      {4398046511104.0, 32767, 2147483647},  // 2^32 KB
      {-4398046511104.0, -32768, -2147483647 - 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.i16, kilobytes_int16(c.bytes));
    EXPECT_EQ(c.i32, kilobytes_int32(c.bytes));
  }
}

TEST(Minutes, SixteenBitRangeOrOverflow) {
  EXPECT_EQ(-1425, minutes_int16(5 - 1430));
  EXPECT_EQ(32767, minutes_int16(32767));
  EXPECT_EQ(-32768, minutes_int16(-32768));
  for (long bad : {32768L, -32769L, 1439L + 32768L}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(kOverflow, testing::error_of([&] { minutes_int16(bad); }));
  }
}

}  // namespace
}  // namespace mira
