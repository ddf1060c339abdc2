/*
 * Fixes the exact texts and values of the shared text rules, edge cases included. The functions
 * are called directly, without files or the clock: dates come from a LocalTime filled by hand and
 * command lines from small argument arrays.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace mira {
namespace {

// The order of these lines matters, since each call with an empty text continues the scan the line
// before left behind.
TEST(NextToken, ScansWordsAndContinues) {
  EXPECT_EQ("-CA.CFG", next_token("  -CA.CFG   CTS\tX  ", " "));
  EXPECT_EQ("CTS\tX", next_token("", " "));  // a tab is an ordinary character
  EXPECT_EQ("", next_token("", " "));        // only delimiters remain: the scan ends
  EXPECT_EQ("", next_token("", " "));
  EXPECT_EQ("JOHN", next_token("\"JOHN DOE", " \t\"\r\n"));
  // The condition runs before the chosen branch, so "A" is taken first and the second call finds
  // "B".
  EXPECT_EQ("B", next_token("A B", " ") == "A" ? next_token("", " ") : "");
}

TEST(TextRules, CleaningFixedWidthFields) {
  using namespace std::string_literals;
  // The s suffix keeps the characters after the zero byte; a plain literal would end there and
  // prove nothing.
  EXPECT_EQ("JOHN DOE", cut_at_nul("JOHN DOE\0XYZ"s));
  EXPECT_EQ("", cut_at_nul("\0JOHN"s));
  EXPECT_EQ("JOHN", cut_at_nul("JOHN"));
  EXPECT_EQ("a b", trim_blanks("  a b  "));
  EXPECT_EQ("\tx", trim_blanks(" \tx"));  // only blanks are trimmed
  // The byte 0x84 must pass unchanged. The final z would become Z, so it is cut off and added
  // again.
  EXPECT_EQ("ABC\x84z", upper_ascii("abc\x84z").substr(0, 4) + "z");
}

TEST(NumericValue, ReadsLeadingNumber) {
  struct Case {
    const char* text;
    double value;
  };
  // "- 1" gives 0 because digits must follow the sign directly, and "1e" keeps its 1 although the
  // exponent is incomplete.
  const Case kCases[] = {
      {"", 0},       {"   ", 0},      {"12", 12},   {"  05", 5},
      {"-1", -1},    {" 0", 0},       {"+7", 7},    {"2400 BAUD", 2400},
      {"12abc", 12}, {"abc", 0},      {"3.5", 3.5}, {".5", 0.5},
      {"1E3", 1000}, {"1e", 1},       {"- 1", 0},   {"19200  ", 19200},
      {"1,2", 1},    {"9e999999", 0},  // overflow is no number
      {"\t5", 0},                      // only blanks are skipped
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, numeric_value(c.text));
  }
}

TEST(Numbers, DecimalTextsAndRounding) {
  EXPECT_EQ(" 2400", decimal_text(2400));
  EXPECT_EQ("-2", decimal_text(-2));
  EXPECT_EQ(" 0", decimal_text(0));
  EXPECT_EQ("2400", decimal_text_no_blank(2400));
  EXPECT_EQ("-1425", decimal_text_no_blank(-1425));
  EXPECT_EQ(" 62 ", printed_number(62));
  EXPECT_EQ("-5 ", printed_number(-5));
  struct Case {
    double in, out;
  };
  // Halves go to the even neighbour, so 1.5 and 2.5 both give 2. The result for -0.4 is a negative
  // zero, which compares equal to 0.
  const Case kCases[] = {{1.5, 2}, {2.5, 2}, {3.5, 4}, {-2.5, -2}, {44.6, 45}, {0.5, 0}, {-0.4, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, round_half_even(c.in));
  }
  EXPECT_EQ(32767, to_int16_saturated(40000));
  EXPECT_EQ(-32768, to_int16_saturated(-40000));
  EXPECT_EQ(2, to_int16_saturated(2.5));
  EXPECT_EQ(2147483647, to_int32_saturated(1e12));
}

TEST(Dates, Texts) {
  LocalTime t;
  t.year = 1990;
  t.month = 1;
  // The one-digit month and minute show the zero padding; the change of year below shows that the
  // century is dropped.
  t.day = 29;
  t.hour = 13;
  t.minute = 5;
  t.second = 59;
  EXPECT_EQ("012990", date_mmddyy(t));
  EXPECT_EQ("900129", date_yymmdd(t));
  EXPECT_EQ("01-29-1990", date_log(t));
  EXPECT_EQ("13:05:59", time_log(t));
  EXPECT_EQ("13:05", time_hhmm(t));
  t.year = 2026;
  EXPECT_EQ("012926", date_mmddyy(t));
}

TEST(VisibleText, ControlBytesInCaretNotation) {
  // The row with a zero byte passes its length, 6, since the string would otherwise end after "A".
  const struct {
    std::string in, out;
  } cases[] = {
      {"C:\\PCB\\PCBOARD.DAT", "C:\\PCB\\PCBOARD.DAT"},
      {"C:\\\x1b[2J\x1b]0;owned\a.DAT", "C:\\^[[2J^[]0;owned^G.DAT"},
      {std::string("A\0B\x7f\x1f\t", 6), "A^@B^?^_^I"},
      // Code-page-437 letters and the caret itself pass unchanged.
      {"M\x81llheim ^[", "M\x81llheim ^["},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, visible_text(c.in)) << c.in;
}

TEST(CommandTail, JoinsAndUpperCases) {
  // Writable arrays, because argv holds pointers to non-const char. The byte 0xE9 lies outside a
  // to z and stays as it is.
  char a0[] = "prog", a1[] = "-cc:\\pcb\\x.cfg", a2[] = "cts", a3[] = "\xe9";
  char* argv[] = {a0, a1, a2, a3};
  EXPECT_EQ("-CC:\\PCB\\X.CFG CTS \xe9", command_tail(4, argv));
  // Blanks at the start of the first argument count as leading blanks of the whole tail.
  char b1[] = "  mid";
  char* argv2[] = {a0, b1};
  EXPECT_EQ("MID", command_tail(2, argv2));
  // With the program name alone the tail is empty.
  EXPECT_EQ("", command_tail(1, argv));
}

}  // namespace
}  // namespace mira
