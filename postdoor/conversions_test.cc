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

// A BBS field and the PCBoard field the converter made of it (cut at the
// zero byte, trimmed, upper case, cut to PCBoard's width) are the same
// value; any other PCBoard value is a change the caller made in the door.
TEST(UnchangedSinceConversion, ComparesAsTheConverterConverts) {
  struct Case {
    BbsType type;
    std::string bbs;      // the BBS field's bytes (filled up with zeros)
    std::string pcboard;  // the PCBoard field (blank-filled)
    bool unchanged;
  };
  const Case kCases[] = {
      {BbsType::kOpus110, "Springfield\0old tail"s, "SPRINGFIELD", true},
      {BbsType::kOpus110, "Springfield", "SPRINGFIELD EAST", false},
      {BbsType::kOpus110, "Springfield", "Springfield", false},  // changed in the door
      {BbsType::kMax102, "Llanfairpwllgwyngyll, Wales", "LLANFAIRPWLLGWYNGYLL, WA", true},
      {BbsType::kMax100, "", "", true},
      {BbsType::kMax100, "", "ROME", false},
      {BbsType::kRbbs172, "ABCDEFGHIJKLMNO", "ABCDEFGHIJKL", true},  // 15 kept, 12 shown
      {BbsType::kRbbs172, "ABCDEFGHIJKLMNO", "ABCDEFGHIJKX", false},
      {BbsType::kRbbs172, "  LEADING", "LEADING", false},  // the converter keeps leading blanks
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bbs + " / " + c.pcboard);
    std::uint8_t bbs[40] = {};
    std::copy(c.bbs.begin(), c.bbs.end(), bbs);
    std::uint8_t user[40];
    const Field pcboard_field{0, c.type == BbsType::kRbbs172 ? 12 : 24};
    put_text(user, pcboard_field, c.pcboard);
    EXPECT_EQ(c.unchanged,
              unchanged_since_conversion(c.type, bbs, Field{0, 36}, user, pcboard_field));
  }
}

TEST(Kilobytes, RoundHalfToEvenAndHoldAtTheLimit) {
  struct Case {
    double bytes;
    std::int16_t i16;
    std::int32_t i32;
    std::uint16_t word;  // Maximus
  };
  const Case kCases[] = {
      {1536, 2, 2, 2},  // 1.5
      {2560, 2, 2, 2},  // 2.5
      {3584, 4, 4, 4},  // 3.5
      {-1536, -2, -2, 0},
      {0, 0, 0, 0},
      {40000.0 * 1024, 32767, 40000, 40000},
      {65535.5 * 1024, 32767, 65536, 65535},
      {-40000.0 * 1024, -32768, -40000, 0},
      {4398046511104.0, 32767, 2147483647, 65535},  // 2^32 KB
      {-4398046511104.0, -32768, -2147483647 - 1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.i16, kilobytes_int16(c.bytes));
    EXPECT_EQ(c.i32, kilobytes_int32(c.bytes));
    EXPECT_EQ(c.word, kilobytes_word(c.bytes));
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
