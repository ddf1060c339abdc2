#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/run_error.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

std::vector<std::string> read_all(const std::string& path) {
  TextReader r = open_text_input(path);
  std::vector<std::string> lines;
  while (!text_at_end(r)) lines.push_back(read_text_line(r));
  // Once the end is reported, a further read must raise an error rather than give an empty line.
  EXPECT_EQ(kInputPastEnd, testing::error_of([&] { read_text_line(r); }));
  close_text_input(r);
  return lines;
}

TEST(TextFile, ReadsEveryLineEnd) {
  testing::TempDir dir;
  struct Case {
    std::string data;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},       // CR LF
      {"a\nb\n", {"a", "b"}},           // LF
      {"a\rb\r", {"a", "b"}},           // CR
      {"a\r\n\r\nb", {"a", "", "b"}},   // empty line, no end on the last
      {"a\r\nb\x1a junk", {"a", "b"}},  // Ctrl-Z ends the file
      {"  x  \r\n", {"  x  "}},         // blanks kept
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.data);
    testing::write_file(dir.file("T"), c.data);
    EXPECT_EQ(c.lines, read_all(dir.file("T")));
  }
}

TEST(TextFile, LongLineIsCutNotFatal) {
  testing::TempDir dir;
  // The rest of the long line must be skipped up to its CR LF, or line two would be leftover x's.
  testing::write_file(dir.file("T"), std::string(100000, 'x') + "\r\nnext\r\n");
  const auto lines = read_all(dir.file("T"));
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(kMaxTextLine, lines[0].size());
  EXPECT_EQ("next", lines[1]);
}

// A read that fills the buffer is no end of file; the short one after it is.
TEST(TextFile, ReadsFilesAroundTheBufferSize) {
  testing::TempDir dir;
  for (const std::size_t size : {65535u, 65536u, 65537u, 2u * 65536u}) {
    SCOPED_TRACE(size);
    // The 6 bytes are CR LF and "last", so 65536 means 65530 x's and a file of exactly that size.
    const std::string first(size - 6, 'x');
    testing::write_file(dir.file("T"), first + "\r\nlast");
    EXPECT_EQ((std::vector<std::string>{first.substr(0, kMaxTextLine), "last"}),
              read_all(dir.file("T")));
  }
}

TEST(TextFile, WritesCrLf) {
  testing::TempDir dir;
  write_text_file(dir.file("T"), {"0", "012990"});
  EXPECT_EQ("0\r\n012990\r\n", testing::read_file(dir.file("T")));
}

}  // namespace
}  // namespace mira

namespace mira {
namespace {

// A file far larger than any text file of a board (here sparse, with no
// line end) is an error that names it, not a read without end.
TEST(TextFile, AFileTooLargeForTextIsRefused) {
  testing::TempDir dir;
  testing::write_file(dir.file("T"), "");
  ASSERT_EQ(0, ::truncate(dir.file("T").c_str(), 64 << 20));
  TextReader r = open_text_input(dir.file("T"));
  try {
    read_text_line(r);
    ADD_FAILURE() << "read";
  } catch (const RunError& e) {
    EXPECT_EQ(kPathFileAccessError, e.number);
    EXPECT_EQ(dir.file("T"), e.host_path);
  }
  close_text_input(r);
}

}  // namespace
}  // namespace mira
