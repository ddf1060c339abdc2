#include "bridge/user_lookup.h"

#include <gtest/gtest.h>

#include "common/index_file.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

std::string entry(std::int16_t n, std::string_view name) {
  const auto e = encode_index_entry(n, name);
  return std::string(e.begin(), e.end());
}

TEST(Lookup, WholeNameFirstMatch) {
  testing::TempDir dir;
  // Records 2, 4, 6 and 8 hold the names their entries give.
  std::string users(9 * 400, ' ');
  users.replace(1 * 400, 5, "1JOHN");
  users.replace(3 * 400, 8, "JOHN DOE");
  users.replace(5 * 400, 4, "JANE");
  users.replace(7 * 400, 25, "JOHN JACOB JINGLEHEIMER SCHMIDT", 0, 25);
  testing::write_file(dir.file("USERS"), users);
  testing::write_file(dir.file("PCBNDX.J"),
                      entry(3, "JOHN DOE JR") + entry(4, "  JOHN DOE") + entry(5, "JOHN DOE") +
                          std::string("\x06\x00JANE", 6) + std::string(21, '\0') +
                          entry(8, "JOHN JACOB JINGLEHEIMER SCHMIDT") +
                          std::string("\x07\x00JOHN       ", 13));
  testing::write_file(dir.file("PCBNDX.A"), entry(2, "1JOHN"));
  struct Case {
    const char* name;
    int found;  // record number, -1 not found
  };
  const Case kCases[] = {
      {"John Doe", 4},                         // trimmed and upper-cased; the first of two wins
      {"JOHN  DOE", -1},                       // two blanks are another name
      {"JOHN", -1},                            // whole names only
      {"JANE", 6},                             // zero bytes at the end of an entry do not count
      {"JOHN JACOB JINGLEHEIMER SCHMIDT", 8},  // as the index holds it: 25 characters
      {"1JOHN", 2},                            // a name before A is filed in PCBNDX.A
      {"_JOHN", -1},                           // and one after Z in PCBNDX.Z
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    BridgeRun run;
    run.index_prefix = dir.path() + "/";
    run.users_path = dir.file("USERS");
    run.bbs_type = BbsType::kOpus110;
    run.privilege_byte = 33;
    EXPECT_EQ(c.found < 0 ? -1 : 1, lookup_pcboard_user(run, c.name));
    if (c.found > 0) {
      EXPECT_EQ(c.found, run.caller_record);
      EXPECT_EQ(33, testing::read_file(dir.file("USERS"))[(c.found - 1) * 400 + 107]);
    }
  }
  EXPECT_FALSE(testing::path_exists(dir.file("PCBNDX.1")));
  EXPECT_EQ(9u * 400, testing::read_file(dir.file("USERS")).size());
}

// An index of more entries than one read takes: the names past the first
// read are found, the first of two still wins, a partial entry at the end
// is not read.
TEST(Lookup, AnIndexLongerThanOneRead) {
  testing::TempDir dir;
  std::string users(5 * 400, ' ');
  users.replace(2 * 400, 8, "JOHN DOE");
  users.replace(3 * 400, 8, "JANE DOE");
  testing::write_file(dir.file("USERS"), users);
  std::string index;
  for (int i = 0; i < 5000; ++i) index += entry(1, "JEAN " + std::to_string(i));
  index += entry(3, "JOHN DOE") + entry(4, "JOHN DOE") + entry(4, "JANE DOE").substr(0, 26);
  testing::write_file(dir.file("PCBNDX.J"), index);
  for (const auto& [name, found] : {std::pair{"JOHN DOE", 3}, std::pair{"JANE DOE", -1}}) {
    SCOPED_TRACE(name);
    BridgeRun run;
    run.index_prefix = dir.path() + "/";
    run.users_path = dir.file("USERS");
    EXPECT_EQ(found < 0 ? -1 : 1, lookup_pcboard_user(run, name));
    if (found > 0) {
      EXPECT_EQ(found, run.caller_record);
    }
  }
}

}  // namespace
}  // namespace mira
