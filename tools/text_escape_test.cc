/*
 * Pins down the exact text that the escaping, padding, code page and number functions produce.
 * Most checks run from tables of input and expected output, with the failing entry named in the
 * trace or message. The code page check also sends each of the 256 byte values to UTF-8 and back.
 */
#include "tools/text_escape.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mira {
namespace {

using namespace std::string_literals;

TEST(TextEscape, ShowsEveryByteReadably) {
  struct Case {
    std::string bytes, text, json;
  };
  // The s suffix keeps the zero byte and what follows; a plain literal would end at JOHN DOE.
  const Case kCases[] = {
      {"JOHN DOE", "JOHN DOE", "\"JOHN DOE\""},
      {"JOHN DOE\0xy"s, "JOHN DOE\\x00xy", "\"JOHN DOE\\u0000xy\""},  // zero byte inside
      {"a\tb\r\n", "a\\tb\\r\\n", "\"a\\tb\\r\\n\""},
      {"\x07\x1b\x7f", "\\x07\\x1B\\x7F", "\"\\u0007\\u001B\\u007F\""},  // bell, ESC, DEL
      {"say \"hi\" \\", "say \\\"hi\\\" \\\\", "\"say \\\"hi\\\" \\\\\""},
      {"M\x81llheim", "M\xC3\xBCllheim", "\"M\xC3\xBCllheim\""},  // CP437 0x81 is u-umlaut
      {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97",    // box drawing
       "\"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, escape_text(c.bytes));
    EXPECT_EQ(c.json, json_string(c.bytes));
  }
}

TEST(TextEscape, HostPathsPassThroughAsUtf8) {
  // Read as code page 437, the bytes C3 BC would turn into two box-drawing characters instead of
  // the u-umlaut.
  EXPECT_EQ("\"/tmp/M\xC3\xBCller/\\u0001\"", json_string("/tmp/M\xC3\xBCller/\x01", false));
}

TEST(TextEscape, DescribesPadding) {
  struct Case {
    std::string bytes;
    std::size_t start;
    std::string words;
  };
  const Case kCases[] = {
      {"ROME" + std::string(20, ' '), 4, "20 blanks"},
      {"Rome" + std::string(25, '\0') + std::string(7, ' '), 4, "25 NUL + 7 blanks"},
      {"A \0"s, 1, "1 blank + 1 NUL"},
      {std::string(36, '\0'), 0, "36 NUL"},
      {"FULL", 4, ""},
      {"  LEAD", 6, ""},  // leading blanks are part of the value
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(c.start, padding_start(c.bytes));
    // The two functions are used as a pair: the start found by the first cuts off the padding that
    // the second describes.
    EXPECT_EQ(c.words, describe_padding(std::string_view(c.bytes).substr(c.start)));
  }
}

TEST(TextEscape, Utf8ToCp437) {
  std::string out;
  ASSERT_TRUE(utf8_to_cp437("M\xC3\xBCllheim \xE2\x95\x94", out));
  EXPECT_EQ("M\x81llheim \xC9", out);
  // Every code-page-437 byte comes back from its Unicode form.
  for (int c = 0; c < 256; ++c) {
    // This also guards the table against duplicates: the search keeps the last match, so a
    // repeated character would return the higher byte.
    std::string utf8;
    append_utf8(utf8, cp437_to_unicode(static_cast<unsigned char>(c)));
    ASSERT_TRUE(utf8_to_cp437(utf8, out)) << c;
    EXPECT_EQ(std::string(1, static_cast<char>(c)), out) << c;
  }
  // The euro sign and the last entry are well-formed and fail in the table search; the others fail
  // while being decoded.
  const char* kRejected[] = {
      "\xE2\x82\xAC",      // the euro sign is not in code page 437
      "\xC3",              // cut sequence
      "\xC0\xAF",          // overlong "/"
      "\xED\xA0\x80",      // surrogate
      "\xFF",              // not UTF-8 at all
      "\xF0\x9F\x98\x80",  // outside the code page
  };
  for (const char* s : kRejected) EXPECT_FALSE(utf8_to_cp437(s, out)) << s;
}

TEST(TextEscape, Numbers) {
  EXPECT_EQ("102400", format_number(102400.0));
  EXPECT_EQ("-25", format_number(-25.0));
  // 2^53 itself still takes the whole-number path, as the limit is inclusive.
  EXPECT_EQ("9007199254740992", format_number(9007199254740992.0));
  EXPECT_EQ("1.5", format_number(1.5));
  EXPECT_EQ("1.1", format_single(1.1f));  // not 1.100000023841858
  EXPECT_EQ("nan", format_number(std::nan("")));
  EXPECT_EQ("-inf", format_number(-INFINITY));
}

}  // namespace
}  // namespace mira
