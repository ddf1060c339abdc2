// The README's demonstration, run without a terminal on every board type: it
// is what a newcomer runs first, so it must keep working.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"
#include "tests/system/system_helpers.h"

namespace mira {
namespace {

// Output without a terminal is plain text: no bell, none of the bridge's
// status-bar rows, and the node check's problems and summary, not its
// whole report.
void expect_plain(const std::string& out) {
  EXPECT_EQ(std::string::npos, out.find('\a')) << out;
  for (const char* fragment : {"F1 = Terminate Call", "Last in door:", "Caller at ", "\nFiles\n"})
    EXPECT_EQ(std::string::npos, out.find(fragment)) << fragment << "\n" << out;
  EXPECT_NE(std::string::npos, out.find("\nProblems\n")) << out;
}

TEST(Demonstration, RunsACallThroughOnEveryBoard) {
  for (const char* board : {"opus110", "max100", "max102", "rbbs172"}) {
    SCOPED_TRACE(board);
    testing::ProcessOptions options;
    options.env["MIRA_DEMO_BIN"] = MIRA_TEST_BIN_DIR;
    options.timeout_ms = 60000;
    const auto r = testing::run_process(testing::source_dir() + "/demo", {board}, options);
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Now converting record number 12")) << r.out;
    // The node check before the call finds nothing that would fail.
    EXPECT_NE(std::string::npos, r.out.find("miracheck: 0 failures")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("flag file left: MIRABE")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("has updated the USER file")) << r.out;
    // The table shows the door's downloads reaching both sides.
    EXPECT_NE(std::string::npos, r.out.find("PCBoard  total bytes downloaded")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("3072 KB)  ->  3299328 (3222 KB)")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("BBS      minutes used")) << r.out;
    // What the caller did not change in the door stays as the BBS keeps it.
    EXPECT_EQ(std::string::npos, r.out.find("BBS      city")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("BBS      password")) << r.out;
    // The answer to the graphics question, as the door gets it.
    EXPECT_NE(std::string::npos, r.out.find("PCBoard  graphics (your answer)       \"Y\"\n"))
        << r.out;
    expect_plain(r.out);
  }
}

// The README's way: a fresh clone, no build tree, ./demo builds what it
// runs (a target missing from its list fails here and nowhere else).
TEST(Demonstration, RunsFromAFreshClone) {
  const std::string git = testing::find_on_path("git");
  if (git.empty()) GTEST_SKIP() << "no git";
  if (!std::filesystem::exists(testing::source_dir() + "/.git"))
    GTEST_SKIP() << "the source tree is not a git checkout";
  testing::TempDir dir;
  const std::string clone = dir.file("mira");
  const auto cloned = testing::run_process(git, {"clone", "-q", testing::source_dir(), clone});
  ASSERT_EQ(0, cloned.exit_code) << cloned.err;
  testing::ProcessOptions options;
  options.unset_env = {"MIRA_DEMO_BIN"};
  options.env["CMAKE_BUILD_PARALLEL_LEVEL"] = "4";
  options.timeout_ms = 900000;
  const auto r = testing::run_process(clone + "/demo", {"max102"}, options);
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\nmiracheck: 0 failures")) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("flag file left: MIRABE01.GO")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("PCBoard  graphics (your answer)")) << r.out;
  // The build tree left the tests out.
  EXPECT_FALSE(std::filesystem::exists(clone + "/build/bin/system_test"));
  expect_plain(r.out);
}

TEST(Demonstration, ACallThatEndsWithoutGoShowsTheEndOfTheLog) {
  // The built programs, with a bridge that sends the caller back to the BBS.
  testing::TempDir bin;
  for (const char* program :
       {"miraconv", "miraback", "miradump", "mirasample", "miracheck", "mira-door-standin"})
    std::filesystem::create_symlink(std::string(MIRA_TEST_BIN_DIR) + "/" + program,
                                    bin.file(program));
  testing::write_file(
      bin.file("mirabend"),
      "#!/bin/sh\n"
      "printf 'D12-21-2026 T10:00:05 the last line of the call\\r\\n' >>DALVIG1.LOG\n"
      ": >MIRABE01.RET\n");
  std::filesystem::permissions(bin.file("mirabend"), std::filesystem::perms::owner_all);
  testing::ProcessOptions options;
  options.env["MIRA_DEMO_BIN"] = bin.path();
  const auto r = testing::run_process(testing::source_dir() + "/demo", {"max102"}, options);
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("flag file left: MIRABE01.RET\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("The end of its activity log:\n"
                                          "  D12-21-2026 T10:00:05 the last line of the call\n"))
      << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("the door (a stand-in) runs")) << r.out;
}

}  // namespace
}  // namespace mira
