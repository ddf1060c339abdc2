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

}  // namespace
}  // namespace mira
