/*
 * Checks the configuration reader on generated files whose line n holds the text "Ln", so an index
 * that is off by one shows at once. The node number and mask tests need no file and pass their
 * text in directly. The last test covers the reader of the four-line program configuration and the
 * helper that takes the directory from a path.
 */
#include "common/pcboard_dat.h"

#include <gtest/gtest.h>

#include "common/config.h"
#include "platform/run_error.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

// Each line ends in CR LF, the last one included, so count is exactly the number of lines the
// reader meets.
std::string numbered_lines(int count) {
  std::string s;
  for (int i = 1; i <= count; ++i) s += "L" + std::to_string(i) + "\r\n";
  return s;
}

using testing::error_of;

TEST(PcboardDat, TakesLinesByNumberAndLeavesUnreachedOnesEmpty) {
  testing::TempDir dir;
  testing::write_file(dir.file("PCBOARD.DAT"), numbered_lines(100));
  const PcboardDat dat = read_pcboard_dat(dir.file("PCBOARD.DAT"));
  EXPECT_EQ("L28", dat.line[28]);
  EXPECT_EQ("L91", dat.line[91]);
  EXPECT_EQ("", dat.line[107]);
  EXPECT_EQ("", dat.line[26]);  // lines 1 to 26 are skipped
  EXPECT_EQ(100, dat.lines_read);
}

TEST(PcboardDat, StopsAfterTheLastLineAsked) {
  testing::TempDir dir;
  testing::write_file(dir.file("PCBOARD.DAT"), numbered_lines(200));
  // With a limit the count stops at 116; without one it runs on to 200, although lines after 116
  // have no place in the array.
  EXPECT_EQ(116, read_pcboard_dat(dir.file("PCBOARD.DAT"), 116).lines_read);
  EXPECT_EQ("L116", read_pcboard_dat(dir.file("PCBOARD.DAT"), 116).line[116]);
  EXPECT_EQ(200, read_pcboard_dat(dir.file("PCBOARD.DAT")).lines_read);
}

TEST(PcboardDat, ShortOrMissingFile) {
  testing::TempDir dir;
  testing::write_file(dir.file("SHORT"), numbered_lines(25));
  EXPECT_EQ(kInputPastEnd, error_of([&] { read_pcboard_dat(dir.file("SHORT")); }));
  // 26 lines is the shortest file accepted: the skipped part is complete and nothing needs to
  // follow it.
  testing::write_file(dir.file("EXACT"), numbered_lines(26));
  EXPECT_EQ(0, error_of([&] { read_pcboard_dat(dir.file("EXACT")); }));
  EXPECT_EQ(kFileNotFound, error_of([&] { read_pcboard_dat(dir.file("NONE")); }));
}

TEST(PcboardDat, NodeNumber) {
  struct Case {
    const char* line91;
    const char* node;
  };
  // A line that was reached but holds no number gives "0"; the empty text is kept for a file that
  // ends earlier, as checked below.
  const Case kCases[] = {{"05", "5"}, {"5", "5"}, {"12", "12"},
                         {"x", "0"},  {"", "0"},  {" 3 ", "3"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line91);
    PcboardDat dat;
    dat.lines_read = 91;
    dat.line[91] = c.line91;
    EXPECT_EQ(c.node, node_number_text(dat));
  }
  PcboardDat short_dat;
  short_dat.lines_read = 90;
  EXPECT_EQ("", node_number_text(short_dat));
}

TEST(ConferenceMask, FromLine107) {
  using Mask = ConferenceMask;
  struct Case {
    std::string line;
    Mask mask;
  };
  // In the first row the X at positions 38 and 39 sets bits 6 and 7 of byte 4, 64 + 128 = 192. In
  // "x-X" positions 0 and 2 give 1 + 4 = 5.
  const Case kCases[] = {
      {"XX" + std::string(36, ' ') + "XX", {3, 0, 0, 0, 192}},  // conferences 0, 1, 38, 39
      {std::string(45, 'X'), {255, 255, 255, 255, 255}},        // cut to 40
      {"", {0, 0, 0, 0, 0}},
      {"x-X", {5, 0, 0, 0, 0}},  // either case
      {"       X  ", {128, 0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.mask, default_conference_mask(c.line));
  }
}

TEST(Config, FourLinesTakenWhole) {
  testing::TempDir dir;
  testing::write_file(dir.file("A.CFG"),
                      "C:\\DOOR\\ \r\nC:\\BBS\\USER.BBS\r\n X \r\n3\r\nnotes\r\n");
  // Blanks inside the lines are kept and the fifth line is ignored, but a file with only three
  // lines is an error.
  const ConfigLines c = read_config(dir.file("A.CFG"));
  EXPECT_EQ("C:\\DOOR\\ ", c[0]);
  EXPECT_EQ(" X ", c[2]);
  EXPECT_EQ("3", c[3]);
  testing::write_file(dir.file("B.CFG"), "1\r\n2\r\n3\r\n");
  EXPECT_EQ(kInputPastEnd, error_of([&] { read_config(dir.file("B.CFG")); }));
  EXPECT_EQ("C:\\PCB", directory_of("C:\\PCB\\PCBOARD.DAT"));
  EXPECT_EQ("", directory_of("PCBOARD.DAT"));
}

}  // namespace
}  // namespace mira
