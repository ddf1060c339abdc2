// The README's demonstration, run without a terminal on every board type: it
// is what a newcomer runs first, so it must keep working.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace mira {
namespace {

TEST(Demonstration, RunsACallThroughOnEveryBoard) {
  for (const char* board : {"opus110", "max100", "max102", "rbbs172"}) {
    SCOPED_TRACE(board);
    testing::ProcessOptions options;
    options.env["MIRA_DEMO_BIN"] = MIRA_TEST_BIN_DIR;
    options.timeout_ms = 60000;
    const auto r = testing::run_process(testing::source_dir() + "/demo", {board}, options);
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Now converting record number 12")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("flag file left: MIRABE")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("has updated the USER file")) << r.out;
    // The table shows the door's downloads reaching both sides.
    EXPECT_NE(std::string::npos, r.out.find("PCBoard  total bytes downloaded")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("3072 KB)  ->  3299328 (3222 KB)")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("BBS      minutes used")) << r.out;
    // What the caller did not change in the door stays as the BBS keeps it.
    EXPECT_EQ(std::string::npos, r.out.find("BBS      city")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("BBS      password")) << r.out;
  }
}

}  // namespace
}  // namespace mira
