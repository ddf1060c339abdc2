// The programs under the process's own limits (descriptors, memory) and with
// a node number no board can have: each run ends through its error handler
// with the error's number, the bridge with its ".err" flag file, and no file
// of the board is touched by a run that could not start.
#include <gtest/gtest.h>

#include "tests/faults/fault_board.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIRA_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MIRA_TEST_UNDER_ASAN 1
#endif

namespace mira::testing {
namespace {

constexpr const char* kLogPrefix = "D03-14-1990 T10:00:05";

class LimitsTest : public FaultBoard {
 protected:
  void SetUp() override { write_call_board(); }
};

// Every descriptor limit from one that leaves nothing for the signals'
// wake-up pipes up to the first under which the call goes through: each run
// ends through the trap with 67 and the ".err" flag file, never in
// terminate, and never takes an existing file for a missing one. A run that
// fails before the log is open has touched no file.
TEST_F(LimitsTest, TooFewDescriptorsEndThroughTheTrapWithErrorSixtySeven) {
  bool before_log = false, after_log = false;
  for (long long limit = 4;; ++limit) {
    SCOPED_TRACE(limit);
    ASSERT_LT(limit, 64) << "no limit let the call through";
    clear_board();
    SetUp();
    const Files before = board_files();
    const ProcessResult r = run("mirabend", {.open_file_limit = limit});
    ASSERT_EQ(0, r.exit_code) << r.err;
    const std::vector<std::string> flags = node_files();
    if (flags == std::vector<std::string>{"MIRABEER.GO"}) break;
    ASSERT_EQ(1u, flags.size());
    // Before the drop file is read the node tag is not known yet.
    EXPECT_TRUE(flags[0] == "MIRABE.ERR" || flags[0] == "MIRABEER.ERR") << flags[0];
    EXPECT_TRUE(r.out.ends_with("Got an Unexpected ERROR: NUM= 67 \n")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("not found")) << r.out;
    if (log().empty()) {
      before_log = true;
      EXPECT_EQ(before, board_files());
    } else {
      after_log = true;
      EXPECT_EQ(std::string(kLogPrefix) + " ERROR --> Unexpected:  NUM = 67 \r\n",
                without_cause_line(log(), "ERROR -->"));
    }
  }
  EXPECT_TRUE(before_log);
  EXPECT_TRUE(after_log);
}

TEST_F(LimitsTest, OutOfMemoryEndsThroughTheTrapWithErrorSeven) {
#ifdef MIRA_TEST_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit an address-space limit";
#else
  // The smallest address-space limit (in pages) under which a whole call
  // goes through, found by halving; just below it the program still loads
  // but runs out of memory part way. Each of those runs must end through
  // the trap with 7 and the ".err" flag file, or go through.
  constexpr long long kPage = 4096;
  auto call = [&](long long pages) {
    clear_board();
    SetUp();
    return run("mirabend", {.memory_limit = pages * kPage});
  };
  long long fails = 256, goes = 16384;  // 1 MB cannot load a C++ program; 64 MB is ample
  ASSERT_EQ(std::vector<std::string>{"MIRABEER.GO"}, (call(goes), node_files()));
  while (goes - fails > 1) {
    const long long mid = (fails + goes) / 2;
    call(mid);
    (node_files() == std::vector<std::string>{"MIRABEER.GO"} ? goes : fails) = mid;
  }
  // Lower still, the C++ run-time cannot even make the exception; a few
  // runs out of memory are enough.
  int out_of_memory = 0;
  for (long long pages = goes - 1; pages > goes - 64 && out_of_memory < 4; --pages) {
    SCOPED_TRACE(pages);
    const ProcessResult r = call(pages);
    ASSERT_EQ(0, r.exit_code) << r.err;
    if (node_files() == std::vector<std::string>{"MIRABEER.GO"}) continue;
    // Before the drop file is read the node tag is not known yet.
    const std::vector<std::string> flags = node_files();
    ASSERT_EQ(1u, flags.size());
    EXPECT_TRUE(flags[0] == "MIRABE.ERR" || flags[0] == "MIRABEER.ERR") << flags[0];
    EXPECT_TRUE(r.out.ends_with("Got an Unexpected ERROR: NUM= 7 \n")) << r.out;
    if (!log().empty()) {
      EXPECT_TRUE(log().ends_with(" ERROR --> Unexpected:  NUM = 7 \r\n")) << log();
    }
    ++out_of_memory;
  }
  EXPECT_EQ(4, out_of_memory);
#endif
}

TEST_F(LimitsTest, ANodeNumberOutsideZeroToTwoFiftyFiveIsErrorFiveBeforeAnyFile) {
  for (const char* node : {"256", "2147483647", "-1", "1E10"}) {
    SCOPED_TRACE(node);
    clear_board();
    SetUp();
    write_pcboard_dat({{91, node}});
    write("BBS/USER.BBS", std::string(1024, 'u'));
    write("PCB/PCBOARD.SYS", std::string(128, 'S'));
    const Files before = board_files();

    ProcessResult r = run("mirabend");
    EXPECT_EQ("Got an Unexpected ERROR: NUM= 5 \n", r.out);
    EXPECT_EQ(std::vector<std::string>{"MIRABE.ERR"}, node_files());
    r = run("miraback");
    EXPECT_EQ("Parsing PCBOARD.DAT...\nAn Error occurred:  5 \n", r.out);
    EXPECT_EQ(before, board_files());  // no log, node status record or node data file either
  }
}

}  // namespace
}  // namespace mira::testing
