// mirabend meets faults of its disk and files during a call: each ends the
// run through the error trap with its message, log line and ".err" flag
// file, and leaves every file it had no business changing as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "tests/faults/fault_board.h"

// The case tables name only the fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace mira::testing {
namespace {

constexpr const char* kLogPrefix = "D03-14-1990 T10:00:05";

struct Fault {
  const char* what;
  std::function<void()> arrange;
  ProcessOptions options;
  const char* shown;  // the screen's last line, the error trap's
  const char* logged;
  std::function<void(Files&)> changes;  // to the board's files; none: all stay
};

class BridgeFaults : public FaultBoard {
 protected:
  void SetUp() override { write_call_board(); }

  // What the steps before a fault leave: the node marked in use and freed
  // again as the call goes back to the BBS; the caller's security level
  // brought up to the BBS's.
  static void node_freed(Files& files) { files["PCB/NODES"] = "   1" + std::string(49, ' '); }
  static void level_refreshed(Files& files) { files["PCB/USERS"][400 + 107] = 25; }

  void expect_trapped(const std::vector<Fault>& faults) {
    for (const Fault& f : faults) {
      SCOPED_TRACE(f.what);
      clear_board();
      SetUp();
      if (f.arrange) f.arrange();
      Files expected = board_files();
      if (f.changes) f.changes(expected);

      const ProcessResult r = run("mirabend", f.options);
      EXPECT_EQ(0, r.exit_code);
      const std::string last = std::string(f.shown) + "\n";
      EXPECT_TRUE(r.out == last || r.out.ends_with("\n" + last)) << r.out;
      EXPECT_EQ(std::vector<std::string>{"MIRABEER.ERR"}, node_files());
      EXPECT_TRUE(log().ends_with(kLogPrefix + std::string(f.logged) + "\r\n")) << log();
      EXPECT_EQ(expected, board_files());
    }
  }
};

TEST_F(BridgeFaults, FullDiskAndDirectoriesEndThroughTheTrapAndKeepTheFiles) {
  expect_trapped({
      {.what = "disk full while the caller's users record is rewritten",
       .options = {.file_size_limit = 600},  // record 2 is bytes 400 to 799
       .shown = "Got an Unexpected ERROR: NUM= 61 ",
       .logged = " ERROR --> Unexpected:  NUM = 61 ",
       .changes = node_freed},
      {.what = "a full disk's device linked where PCBOARD.SYS belongs: refused, not written",
       .arrange = [this] { put_on_full_disk("PCB/PCBOARD.SYS"); },
       .shown = "Got an Unexpected ERROR: NUM= 75 ",
       .logged = " ERROR --> Unexpected:  NUM = 75 ",
       .changes =
           [](Files& files) {
             node_freed(files);
             level_refreshed(files);
           }},
      {.what = "a directory where PCBOARD.SYS belongs",
       .arrange = [this] { make_directory("PCB/PCBOARD.SYS"); },
       .shown = "Got an Unexpected ERROR: NUM= 75 ",
       .logged = " ERROR --> Unexpected:  NUM = 75 ",
       .changes =
           [](Files& files) {
             node_freed(files);
             level_refreshed(files);
           }},
      {.what = "a directory where the users file belongs",
       .arrange = [this] { make_directory("PCB/USERS"); },
       .shown = "Got an Unexpected ERROR: NUM= 75 ",
       .logged = " ERROR --> Unexpected:  NUM = 75 ",
       .changes = node_freed},
      {.what = "a directory where the node data file belongs",
       .arrange = [this] { make_directory("DOOR/DALVIG1.DTA"); },
       .shown = "Got an Unexpected ERROR: NUM= 75 ",
       .logged = " ERROR --> Unexpected:  NUM = 75 ",
       .changes = node_freed},
  });
}

TEST_F(BridgeFaults, ReadOnlyFilesEndThroughTheTrapAndKeepTheFiles) {
  if (!file_modes_bind_the_child()) GTEST_SKIP() << "this root cannot be refused a file";
  expect_trapped({
      {.what = "the drop file passes the existence test, its open for writing fails",
       .arrange = [this] { make_read_only("BBS/LASTUSER.BBS"); },
       .options = {.obey_file_modes = true},
       .shown = "Got an Unexpected ERROR: NUM= 75 ",
       .logged = " ERROR --> Unexpected:  NUM = 75 "},
      {.what = "read-only users file",
       .arrange = [this] { make_read_only("PCB/USERS"); },
       .options = {.obey_file_modes = true},
       .shown = "Got an Unexpected ERROR: NUM= 75 ",
       .logged = " ERROR --> Unexpected:  NUM = 75 ",
       .changes = node_freed},
  });
}

TEST_F(BridgeFaults, ADirectoryWhereTheDropFileBelongsIsAMissingDropFile) {
  make_directory("BBS/LASTUSER.BBS");
  const Files before = board_files();
  const ProcessResult r = run("mirabend");
  EXPECT_EQ("\a\a\nFile 'C:\\BBS\\lastuser.bbs' not found.\n\n", r.out);
  EXPECT_EQ(std::vector<std::string>{"MIRABEER.ERR"}, node_files());
  EXPECT_EQ(std::string(kLogPrefix) + " --> Couldn't find 'C:\\BBS\\lastuser.bbs'.\r\n", log());
  EXPECT_EQ(before, board_files());
}

// Issue 7: a drop file that went between the existence test and the open
// was created again, empty, in the BBS's directory.
TEST_F(BridgeFaults, ADropFileThatGoesAfterTheExistenceTestIsNotFound) {
  // Multi-node: LASTUS01.BBS. Another node holds it open exclusively, so
  // the bridge's open meets a sharing conflict and is tried again; between
  // the two tries the file goes.
  write_pcboard_dat({{90, "-1"}});
  write("BBS/LASTUS01.BBS", maximus_lastus("John Doe", 45, 5, 0));
  const std::string drop = path("BBS/LASTUS01.BBS");
  const int holder = ::open(drop.c_str(), O_RDWR | O_CLOEXEC);
  struct flock exclusive {};
  exclusive.l_type = F_WRLCK;
  exclusive.l_whence = SEEK_SET;
  exclusive.l_start = static_cast<off_t>(1) << 62;  // the sharing sentinel
  exclusive.l_len = 1;
  ASSERT_EQ(0, ::fcntl(holder, F_OFD_SETLK, &exclusive));
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_LE(0, ::inotify_add_watch(watch, drop.c_str(), IN_CLOSE_WRITE));
  std::thread other_node([&] {
    // The bridge's first try opened the file for writing and closed it
    // again on the conflict.
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, 10000) == 1) {
      alignas(inotify_event) char event[sizeof(inotify_event) + 256];
      (void)!::read(watch, event, sizeof event);
    }
    std::filesystem::remove(drop);
    ::close(holder);
  });
  Files expected = board_files();
  expected.erase("BBS/LASTUS01.BBS");
  const ProcessResult r = run("mirabend");
  other_node.join();
  ::close(watch);
  EXPECT_TRUE(r.out.starts_with("NetWork Pause...please be patient.\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\nCouldn't find a file !!!!!: ERR=53\n")) << r.out;
  EXPECT_EQ(std::vector<std::string>{"MIRABE01.ERR"}, node_files());
  EXPECT_EQ(std::string(kLogPrefix) + " ERROR --> Couldn't find a file or path!!!!!: ERR=53\r\n",
            without_cause_line(log(), "ERROR -->"));
  EXPECT_EQ(expected, board_files());
}

}  // namespace
}  // namespace mira::testing
