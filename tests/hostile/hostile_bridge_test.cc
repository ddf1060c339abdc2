// The bridge waiting inside a step when the BBS ends the door after a
// hang-up, or the sysop wants the node: in the multi-node network pause and
// in a call that blocks on a planted file. What must not happen: a run that
// waits out the whole pause and ends with .ERR, or one still alive after a
// second.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/hostile/sample_call.h"

namespace mira::testing {
namespace {

constexpr const char* kLostCarrier = "Lost Carrier; ANN ARCHER off ABNORMALLY";

struct Ending {
  const char* name;
  int signal;        // sent to the bridge; 0: the keys are typed instead
  const char* keys;  // at the sysop's keyboard
  bool hang_up;      // the lost-carrier ending (its log line) rather than the sysop's break
};
const Ending kEndings[] = {
    {"SIGTERM", SIGTERM, "", true},
    {"SIGHUP", SIGHUP, "", true},
    {"SIGINT", SIGINT, "", true},
    {"SIGUSR1, F1 of a node without a console", SIGUSR1, "", false},
    {"F1 at the keyboard", 0, "\x1bOP", false},
};

void end_the_call(RunningBridge& bridge, const Ending& e) {
  if (e.signal != 0) {
    ASSERT_EQ(0, ::kill(bridge.pid, e.signal));
  } else {
    put(bridge.keyboard, e.keys);
  }
}

// Another node holds the caller's users record: the bridge pauses, trying
// again for five seconds. A hang-up signal or F1 1.5 s into the pause ends the
// call within a second, back to the BBS (.RET), as a lost carrier does.
TEST(HostileBridge, TheNetworkPauseEndsOnAHangUpOrF1) {
  for (const Ending& e : kEndings) {
    SCOPED_TRACE(e.name);
    SampleCall b("opus110");
    ASSERT_NE(std::string::npos, b.convert().out.find("successful"));
    const int fd = hold_lock(b.path("PCB/USERS"), 400, 400);  // record 2, the caller's
    ASSERT_GE(fd, 0);
    RunningBridge bridge = b.start("mirabend", {kNodeOneConfig}, {}, "Y\r", true);
    ASSERT_TRUE(wait_for(bridge.console, "NetWork Pause", bridge, 5000)) << bridge.console.bytes;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    end_the_call(bridge, e);
    EXPECT_TRUE(ended_within(bridge, 1000)) << "still alive a second after it was asked to end";
    finish(bridge);
    ::close(fd);
    EXPECT_EQ(0, bridge.exit_code) << bridge.console.bytes;
    EXPECT_EQ(std::vector<std::string>{"MIRABE01.RET"}, b.flags()) << bridge.console.bytes;
    const std::string log = b.read("PCB/NODE1/DALVIG1.LOG");
    EXPECT_EQ(std::string::npos, log.find("NetWork file access timeout")) << log;
    EXPECT_EQ(e.hang_up, log.find(kLostCarrier) != std::string::npos) << log;
  }
}

}  // namespace
}  // namespace mira::testing
