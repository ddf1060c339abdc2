// --help and --version as the only argument answer on standard output with
// status 0 and touch nothing; any other command line keeps the program's own
// scan (so mirabend still leaves MIRABE.ERR for a command line it cannot use).
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace mira {
namespace {

TEST(GnuOptions, HelpAndVersionOnlyAsTheOnlyArgument) {
  for (const char* program : {"mirabend", "miraconv", "miraback"}) {
    SCOPED_TRACE(program);
    testing::TempDir dir;
    testing::ProcessOptions options;
    options.cwd = dir.path();
    const auto version =
        testing::run_process(testing::program_path(program), {"--version"}, options);
    EXPECT_EQ(0, version.exit_code);
    EXPECT_EQ(std::string(program) + " (mira) 1.3\n", version.out);
    const auto help = testing::run_process(testing::program_path(program), {"--help"}, options);
    EXPECT_EQ(0, help.exit_code);
    EXPECT_EQ(0u, help.out.rfind("Usage: " + std::string(program) + " -c", 0)) << help.out;
    EXPECT_NE(std::string::npos, help.out.find("issue tracker"));
    EXPECT_FALSE(testing::path_exists(dir.file("MIRABE.ERR")));
    // With anything beside it, the word is just another word of the scan.
    const auto other =
        testing::run_process(testing::program_path(program), {"--help", "x"}, options);
    EXPECT_EQ(0, other.exit_code);
    EXPECT_EQ(std::string::npos, other.out.find("Usage: " + std::string(program)));
  }
  testing::TempDir dir;
  testing::ProcessOptions options;
  options.cwd = dir.path();
  testing::run_process(testing::program_path("mirabend"), {"--HELP"}, options);
  EXPECT_TRUE(testing::path_exists(dir.file("MIRABE.ERR")));
}

// The installed stand-in for the door: --help and --version as the tools
// answer them, a usage line for a wrong command line, and a failure that
// names the file it could not use.
TEST(GnuOptions, DoorStandInHelpUsageAndFailures) {
  const std::string standin = testing::program_path("mira-door-standin");
  const auto help = testing::run_process(standin, {"--help"});
  EXPECT_EQ(0, help.exit_code);
  EXPECT_EQ(0u, help.out.rfind("Usage: mira-door-standin PCBOARD.DAT", 0)) << help.out;
  const auto version = testing::run_process(standin, {"--version"});
  EXPECT_EQ("mira-door-standin (mira) 1.3\n", version.out);
  const auto usage = testing::run_process(standin, {});
  EXPECT_EQ(2, usage.exit_code);
  EXPECT_EQ(0u, usage.err.rfind("Usage: mira-door-standin", 0)) << usage.err;
  testing::TempDir dir;
  testing::ProcessOptions options;
  options.env["MIRA_DRIVE_C"] = dir.path();
  const auto missing = testing::run_process(standin, {"C:\\NODE1\\PCBOARD.DAT"}, options);
  EXPECT_EQ(1, missing.exit_code);
  EXPECT_NE(std::string::npos,
            missing.err.find("door stand-in: PCBOARD.DAT C:\\NODE1\\PCBOARD.DAT: error 76"))
      << missing.err;
}

}  // namespace
}  // namespace mira
