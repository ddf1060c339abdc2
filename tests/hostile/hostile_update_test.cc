// The converter's update (UPDT) and conversions on a board that others use
// meanwhile or that holds what no run of the programs made: a node in the
// door, a call that comes in during the update, a BBS that packs its user
// file under it, an older backup with a wider mode, files too long to be
// valid. Each case asserts what must not happen as well as what is said.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/hostile/sample_call.h"

namespace mira::testing {
namespace {

constexpr int kUsersRecord = 400;
constexpr int kOpusRecord = 1024;

// The files an update may replace, by name, as they are now.
std::map<std::string, std::string> database(const SampleCall& b) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(b.path("PCB"))) {
    const std::string name = e.path().filename();
    if (name == "USERS" || name == "USERS.BAK" || name.starts_with("PCBNDX."))
      files[name] = read_file(e.path());
  }
  return files;
}

// Waits (bounded) for a run paused by MIRA_PAUSE_AT to reach its point.
bool paused_at(const std::string& marker) {
  for (int i = 0; i < 1000; ++i) {
    if (path_exists(marker)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void mark_node(const SampleCall& b, int record, const std::string& status) {
  std::string nodes = b.read("PCB/USERNET.DAT");
  nodes.resize(std::max<std::size_t>(nodes.size(), static_cast<std::size_t>(record) * 53), ' ');
  nodes.replace(static_cast<std::size_t>(record - 1) * 53, 2, status);
  b.write("PCB/USERNET.DAT", nodes);
}

// UPDT must not start while a node is in the bridge or the door: the door's
// changes would go into the users file being replaced. It names the node,
// changes nothing, and the sysop's DEAD:n passes over a node known dead.
TEST(HostileUpdate, RefusedWhileANodeIsInTheDoor) {
  struct Case {
    const char* name;
    std::function<void(const SampleCall&)> set_up;
    std::vector<std::string> words;
    const char* refused_for;  // the line that names the node; nullptr: the update runs
  };
  const Case kCases[] = {
      {"a call handed to the door on node 1",
       [](const SampleCall& b) {
         b.call();
         ASSERT_EQ(std::vector<std::string>{"MIRABE01.GO"}, b.flags());
       },
       {"UPDT"},
       "Node 1 is marked \"L \""},
      {"node 2 marked by a door of its own",
       [](const SampleCall& b) { mark_node(b, 2, "D "); },
       {"UPDT", "MID"},
       "Node 2 is marked \"D \""},
      {"DEAD:2 names another node",
       [](const SampleCall& b) { b.call(); },
       {"UPDT", "DEAD:2"},
       "Node 1 is marked \"L \""},
      {"node 2 known dead",
       [](const SampleCall& b) { mark_node(b, 2, "L "); },
       {"UPDT", "dead:2"},
       nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SampleCall b("opus110");
    ASSERT_NE(std::string::npos, b.convert().out.find("successful"));
    c.set_up(b);
    const auto before = database(b);
    const ProcessResult r = b.convert(c.words);
    EXPECT_EQ(0, r.signal);
    if (c.refused_for == nullptr) {
      EXPECT_NE(std::string::npos, r.out.find("Update complete.")) << r.out;
      continue;
    }
    EXPECT_NE(std::string::npos, r.out.find(c.refused_for)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("DEAD:")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Update complete.")) << r.out;
    EXPECT_EQ(before, database(b));  // no backup, no new users file, no new index
    EXPECT_EQ(std::vector<std::string>{}, b.files_named(".MIRA"));
  }
}

// A call that comes in while UPDT runs waits for the users file (the network
// pause) until the new file is in place, and its change lands there instead
// of in the file being replaced.
TEST(HostileUpdate, ACallDuringTheUpdateWaitsAndItsChangeStays) {
  SampleCall b("opus110");
  ASSERT_NE(std::string::npos, b.convert().out.find("successful"));
  // The node's previous caller: the bridge dates users record 3 on 1990-01-02.
  b.write("PCB/NODE1/DALVIG1.DTA", "3\r\n010290\r\n");
  const std::string marker = b.path("paused");
  RunningBridge updt =
      b.start("miraconv", {kNodeOneConfig, "UPDT"}, {{"MIRA_PAUSE_AT", "commit:" + marker}});
  ASSERT_TRUE(paused_at(marker)) << "the update never reached its commit";
  RunningBridge call = b.start("mirabend", {kNodeOneConfig}, {}, "Y\r", true);
  EXPECT_TRUE(wait_for(call.console, "NetWork Pause", call, 5000)) << call.console.bytes;
  EXPECT_FALSE(ended_within(call, 500)) << call.console.bytes;  // still waiting for the file
  std::filesystem::remove(marker);
  finish(updt);
  finish(call);
  EXPECT_NE(std::string::npos, updt.console.bytes.find("Update complete.")) << updt.console.bytes;
  EXPECT_EQ(std::vector<std::string>{"MIRABE01.GO"}, b.flags()) << call.console.bytes;
  EXPECT_EQ("900102", b.read("PCB/USERS").substr(2 * kUsersRecord + 87, 6));
}

// The BBS user file changed between the start of the update and its commit
// (the BBS packed it): the new order was read from a file that is gone, so
// the update is undone and says so; the users file and index stay whole.
TEST(HostileUpdate, UndoneWhenTheBbsUserFileChangesUnderIt) {
  struct Case {
    const char* name;
    std::function<void(const SampleCall&)> change;
    bool undone;
  };
  const Case kCases[] = {
      {"nothing changed", [](const SampleCall&) {}, false},
      {"truncated to 8 records",
       [](const SampleCall& b) {
         ASSERT_EQ(0, ::truncate(b.path("BBS/USER.DAT").c_str(), 8 * kOpusRecord));
       },
       true},
      {"replaced by a packed copy",
       [](const SampleCall& b) {
         const std::string bbs = b.read("BBS/USER.DAT");
         b.write("BBS/USER.NEW", bbs.substr(kOpusRecord));
         std::filesystem::rename(b.path("BBS/USER.NEW"), b.path("BBS/USER.DAT"));
       },
       true},
      {"rewritten in place, same length",
       [](const SampleCall& b) {
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         b.write("BBS/USER.DAT", b.read("BBS/USER.DAT"));
       },
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SampleCall b("opus110");
    ASSERT_NE(std::string::npos, b.convert().out.find("successful"));
    const auto before = database(b);
    const std::string marker = b.path("paused");
    RunningBridge updt =
        b.start("miraconv", {kNodeOneConfig, "UPDT"}, {{"MIRA_PAUSE_AT", "commit:" + marker}});
    ASSERT_TRUE(paused_at(marker));
    c.change(b);
    std::filesystem::remove(marker);
    finish(updt);
    const std::string& out = updt.console.bytes;
    EXPECT_EQ(0, updt.signal);
    EXPECT_EQ(!c.undone, out.find("Update complete.") != std::string::npos) << out;
    if (!c.undone) continue;
    EXPECT_NE(std::string::npos, out.find("changed during the update")) << out;
    EXPECT_EQ(before, database(b));
    EXPECT_EQ(std::vector<std::string>{}, b.files_named(".MIRA"));
  }
}

// A backup receives the users file's passwords: it takes that file's mode,
// whatever an older backup had.
TEST(HostileUpdate, TheBackupTakesTheUsersFilesMode) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{"UPDT"}, {}}) {
    SCOPED_TRACE(words.empty() ? "full conversion" : "UPDT");
    SampleCall b("opus110");
    ASSERT_NE(std::string::npos, b.convert().out.find("successful"));
    ASSERT_EQ(0, ::chmod(b.path("PCB/USERS").c_str(), 0600));
    b.write("PCB/USERS.BAK", "an older backup");
    ASSERT_EQ(0, ::chmod(b.path("PCB/USERS.BAK").c_str(), 0644));
    ProcessOptions answer;
    answer.input = "Y";
    const ProcessResult r = b.convert(words, answer);
    ASSERT_NE(std::string::npos, r.out.find(words.empty() ? "successful" : "Update complete."))
        << r.out;
    EXPECT_EQ(0600, b.mode_of("PCB/USERS.BAK"));
    EXPECT_EQ(b.read("PCB/USERS.BAK").size() % kUsersRecord, 0u);
  }
}

// A users or BBS file of more than 32767 records cannot be one the index
// numbers: the run stops with "Overflow" (6) before it copies or writes
// anything, at once even for a 100 GB sparse file.
TEST(HostileUpdate, FilesTooLongToBeValidAreRefusedBeforeAnyWrite) {
  struct Case {
    const char* file;
    std::vector<std::string> words;
  };
  const Case kCases[] = {
      {"PCB/USERS", {"UPDT"}},
      {"PCB/USERS", {}},
      {"PCB/USERS", {"MID"}},
      {"BBS/USER.DAT", {}},
  };
  constexpr off_t kHundredGigabytes = off_t{100} << 30;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + (c.words.empty() ? "" : " " + c.words[0]));
    SampleCall b("opus110");
    ASSERT_NE(std::string::npos, b.convert().out.find("successful"));
    const bool users = std::string(c.file) == "PCB/USERS";
    const std::string users_before = users ? "" : b.read("PCB/USERS");
    ASSERT_EQ(0, ::truncate(b.path(c.file).c_str(), kHundredGigabytes));
    ProcessOptions options;
    options.input = "Y";
    options.timeout_ms = 5000;
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = b.convert(c.words, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(0, r.exit_code) << r.out;  // not killed by the time-out
    EXPECT_LT(seconds, 3.0);
    EXPECT_NE(std::string::npos, r.out.find("unexpected error")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(" 6 ")) << r.out;
    EXPECT_FALSE(path_exists(b.path("PCB/USERS.BAK")));
    EXPECT_EQ(std::vector<std::string>{}, b.files_named(".MIRA"));
    EXPECT_EQ(kHundredGigabytes, static_cast<off_t>(std::filesystem::file_size(b.path(c.file))));
    if (!users) {
      EXPECT_EQ(users_before, b.read("PCB/USERS"));
    }
  }
}

}  // namespace
}  // namespace mira::testing
