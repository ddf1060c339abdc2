#include "postdoor/start_up.h"

#include <gtest/gtest.h>

namespace mira {
namespace {

TEST(CommandLine, ConfigPathFromTheLastDashCWord) {
  struct Case {
    const char* tail;
    const char* path;
  };
  const Case kCases[] = {
      {"-CC:\\PCB\\BENDMI1.CFG", "C:\\PCB\\BENDMI1.CFG"},
      {"-CA.CFG -CB.CFG", "B.CFG"},  // the later one counts
      {"X -CA.CFG Y", "A.CFG"},      // other words are ignored
      {"/CA.CFG", ""},               // no "/C" here
      {"FOO BAR", ""},
      {"-C", ""},
      {"C-A.CFG", ""},
      {"-CA.CFG -C", ""},  // a bare -C empties it again
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(c.path, config_path_from(c.tail));
  }
}

}  // namespace
}  // namespace mira
