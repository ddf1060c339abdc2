#include "common/pwrd.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/run_error.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

TEST(Pwrd, LookupByLevel) {
  testing::TempDir dir;
  struct Case {
    std::string pwrd;
    int level;
    int minutes;  // -1: error 62
    int download;
  };
  const Case kCases[] = {
      {"A,20,30,100\r\nB,20,45,200\r\n", 20, 45, 200},  // the last match wins
      {"A,20,30,100\r\nB,21,45,200\r\n", 20, 30, 100},
      {"A,20,30,100\r\n", 21, 0, 0},                      // no match
      {"A, 20 ,30,100,0,0,\"NAME\",X\r\n", 20, 30, 100},  // later fields ignored
      {"\r\nA,20,30,100\r\n\r\n", 20, 30, 100},           // blank lines skipped
      {"A,20,30,100\x1a"
       "garbage",
       20, 30, 100},               // Ctrl-Z ends the file
      {"A,20,30\r\n", 20, -1, 0},  // too few fields
      {"", 20, -1, 0},             // no entry at all
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pwrd);
    testing::write_file(dir.file("PWRD"), c.pwrd);
    if (c.minutes < 0) {
      EXPECT_EQ(kInputPastEnd, testing::error_of([&] { pwrd_lookup(dir.file("PWRD"), c.level); }));
      continue;
    }
    const PwrdAllowance a = pwrd_lookup(dir.file("PWRD"), c.level);
    EXPECT_EQ(c.minutes, a.minutes);
    EXPECT_EQ(c.download, a.download_kb);
  }
}

}  // namespace
}  // namespace mira
