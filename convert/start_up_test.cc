#include "convert/start_up.h"

#include <gtest/gtest.h>

#include <vector>

#include "convert/full_conversion.h"

namespace mira {
namespace {

TEST(ParseCommandLine, WordsInAnyOrder) {
  struct Case {
    const char* tail;  // as the command tail hands it over: upper case
    bool ok;
    const char* config;
    bool midnight;
    bool update;
    std::vector<long> dead = {};
  };
  const Case kCases[] = {
      {"-CA.CFG -CB.CFG", true, "B.CFG", false, false},  // the later path wins
      {"/CX.CFG UPDT", true, "X.CFG", false, true},
      {"MID -CC:\\PCB\\M.CFG  UPDT", true, "C:\\PCB\\M.CFG", true, true},
      {"-CA.CFG MIDX UPDATE", true, "A.CFG", false, false},  // other words are ignored
      {"MID", false, "", true, false},
      {"-C", false, "", false, false},
      {"-CA.CFG -C", false, "", false, false},  // -c alone empties the path
      {"", false, "", false, false},
      {"-CA.CFG UPDT DEAD:3 DEAD:255", true, "A.CFG", false, true, {3, 255}},
      {"-CA.CFG UPDT DEAD:0", true, "A.CFG", false, true, {0}},
      // a DEAD word that names no node is a command-line error, never a guess
      {"-CA.CFG UPDT DEAD:", false, "A.CFG", false, true},
      {"-CA.CFG UPDT DEAD:X3", false, "A.CFG", false, true},
      {"-CA.CFG UPDT DEAD:256", false, "A.CFG", false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tail);
    ConvertRun run;
    EXPECT_EQ(c.ok, parse_command_line(c.tail, run));
    EXPECT_EQ(c.config, run.config_path);
    EXPECT_EQ(c.midnight, run.midnight);
    EXPECT_EQ(c.update, run.update);
    EXPECT_EQ(c.dead, run.dead_nodes);
  }
}

TEST(BackupName, DotOfTheFileNameOnly) {
  struct Case {
    const char* users;
    const char* backup;
  };
  const Case kCases[] = {
      {"C:\\PCB\\USERS", "C:\\PCB\\USERS.BAK"},       {"C:\\PCB\\USERS.DAT", "C:\\PCB\\USERS.BAK"},
      {"C:\\PCB\\USERS.A.B", "C:\\PCB\\USERS.BAK"},    // the first dot of the name
      {"C:\\PCB.14\\USERS", "C:\\PCB.14\\USERS.BAK"},  // not a directory's dot
      {"..\\PCB\\USERS.DAT", "..\\PCB\\USERS.BAK"},   {"C:USERS.DAT", "C:USERS.BAK"},
      {"/srv/bbs.d/users", "/srv/bbs.d/users.BAK"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.users);
    EXPECT_EQ(c.backup, backup_name(c.users));
  }
}

}  // namespace
}  // namespace mira
