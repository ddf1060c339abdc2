// miraback meets faults of its disk and files after the door: each ends the
// run with "An Error occurred: " and the error number, after the writes
// that came before the fault, and leaves no record half written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/faults/fault_board.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace mira::testing {
namespace {

const std::string kParsing = "Parsing PCBOARD.DAT...\n";

struct Fault {
  const char* what;
  std::function<void()> arrange;
  ProcessOptions options;
  std::string out;
  std::function<void(Files&)> changes;  // to the board's files; none: all stay
};

class MirabackFaults : public FaultBoard {
 protected:
  void SetUp() override {
    write_config("1");  // OPUS 1.10, node 1: LASTUS01.DAT
    write_pcboard_dat();
    write_standard_board();  // the caller is users record 2
    write("PCB/NODES", std::string(53, 'x'));
    write("BBS/USER.BBS", std::string(1024, 'u'));
    std::string sys(128, 'S');
    poke(sys, 23, le16(2));                            // the call handed over: users record 2,
    poke(sys, 84, "JOHN DOE" + std::string(17, ' '));  // JOHN DOE
    poke(sys, 52, le16(600));                          // logon minute
    poke(sys, 78, le16(5));                            // time credit
    poke(sys, 109, le16(42));                          // minutes remaining
    write("PCB/PCBOARD.SYS", sys);
    std::string lastus = opus_lastus("John Doe", 30, 2400, 0, 60);
    poke(lastus, 156, le16(7));  // minutes the BBS counted before the door
    write("BBS/LASTUS01.DAT", lastus);
    write_node_data("1", "2\r\n012990\r\n");
  }

  static void node_freed(Files& files) { files["PCB/NODES"] = "   1" + std::string(49, ' '); }
  // The caller's users record as the update writes it: the logon date, and
  // the BBS's minutes added to its own.
  static void users_updated(Files& files) {
    std::string& users = files["PCB/USERS"];
    const int minutes =
        static_cast<std::int16_t>(static_cast<unsigned char>(users[400 + 183]) |
                                  static_cast<unsigned char>(users[400 + 184]) << 8);
    poke(users, 400 + 87, "900129");
    poke(users, 400 + 183, le16(minutes + 7));
  }

  void expect_ended(const std::vector<Fault>& faults) {
    for (const Fault& f : faults) {
      SCOPED_TRACE(f.what);
      clear_board();
      SetUp();
      if (f.arrange) f.arrange();
      Files expected = board_files();
      if (f.changes) f.changes(expected);
      const ProcessResult r = run("miraback", f.options);
      EXPECT_EQ(0, r.exit_code);
      EXPECT_EQ(f.out, without_cause_line(r.out, "An Error occurred:"));
      EXPECT_EQ(expected, board_files());
    }
  }
};

TEST_F(MirabackFaults, FullDiskAndDirectoriesEndTheRunAndKeepTheRecords) {
  expect_ended({
      {.what = "disk full while the users record is written",
       .options = {.file_size_limit = 550},  // record 2 is bytes 400 to 799
       .out = kParsing + "An Error occurred:  61 \n",
       .changes = node_freed},
      {.what = "disk full while the BBS record is written",
       .options = {.file_size_limit = 900},  // the LASTUS record is bytes 0 to 1082
       .out = kParsing + "An Error occurred:  61 \n",
       .changes =
           [](Files& files) {
             node_freed(files);
             users_updated(files);  // written first; nothing is rolled back
           }},
      {.what = "a directory where PCBOARD.SYS belongs",
       .arrange = [this] { make_directory("PCB/PCBOARD.SYS"); },
       .out = kParsing + "\a\a\aFile 'C:\\PCB\\PCBOARD.SYS' doesn't exist.\n\n"},
      {.what = "a directory where the node status file belongs",
       .arrange = [this] { make_directory("PCB/NODES"); },
       .out = kParsing + "An Error occurred:  75 \n"},
      {.what = "a directory where the node data file belongs",
       .arrange = [this] { make_directory("DOOR/DALVIG1.DTA"); },
       .out = kParsing + "An Error occurred:  75 \n",
       .changes = node_freed},
      {.what = "a directory where the users file belongs",
       .arrange = [this] { make_directory("PCB/USERS"); },
       .out = kParsing + "An Error occurred:  53 \n",
       .changes = node_freed},
      {.what = "a directory where the LASTUS file belongs",
       .arrange = [this] { make_directory("BBS/LASTUS01.DAT"); },
       .out = kParsing + "An Error occurred:  75 \n",
       .changes = node_freed},
  });
}

TEST_F(MirabackFaults, ReadOnlyFilesEndTheRunAndKeepTheRecords) {
  if (!file_modes_bind_the_child()) GTEST_SKIP() << "this root cannot be refused a file";
  expect_ended({
      {.what = "PCBOARD.SYS passes the existence test, its open for writing fails",
       .arrange = [this] { make_read_only("PCB/PCBOARD.SYS"); },
       .options = {.obey_file_modes = true},
       .out = kParsing + "An Error occurred:  75 \n",
       .changes = node_freed},
      {.what = "read-only users file",
       .arrange = [this] { make_read_only("PCB/USERS"); },
       .options = {.obey_file_modes = true},
       .out = kParsing + "An Error occurred:  75 \n",
       .changes = node_freed},
      {.what = "read-only LASTUS file",
       .arrange = [this] { make_read_only("BBS/LASTUS01.DAT"); },
       .options = {.obey_file_modes = true},
       .out = kParsing + "An Error occurred:  75 \n",
       .changes = node_freed},
  });
}

// Issue 7: a PCBOARD.SYS that went between the existence test and the read
// was created again, empty, and read as a logon at minute 0: the caller's
// BBS record got the whole day as minutes used, and the run said it had
// updated the user file.
TEST_F(MirabackFaults, APcboardSysThatGoesAfterTheExistenceTestIsNotFound) {
  // A lease on the node status file holds miraback's open of it (the step
  // between the existence test and the read) until PCBOARD.SYS is gone.
  std::signal(SIGIO, SIG_IGN);  // the lease's break notice
  const int lease = ::open(path("PCB/NODES").c_str(), O_RDONLY | O_CLOEXEC);
  if (::fcntl(lease, F_SETLEASE, F_RDLCK) != 0) {
    ::close(lease);
    GTEST_SKIP() << "no file leases here";
  }
  std::thread other([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::fcntl(lease, F_GETLEASE) != F_UNLCK && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::filesystem::remove(path("PCB/PCBOARD.SYS"));
    ::fcntl(lease, F_SETLEASE, F_UNLCK);
    ::close(lease);
  });
  Files expected = board_files();
  expected.erase("PCB/PCBOARD.SYS");
  node_freed(expected);
  const ProcessResult r = run("miraback");
  other.join();
  EXPECT_EQ(kParsing + "An Error occurred:  53 \n", without_cause_line(r.out, "An Error"));
  EXPECT_EQ(expected, board_files());
}

// Another program (a door on another node, the nightly update) holds the
// caller's users record: miraback waits for the lock and updates the record
// as that program left it; a lock held past five seconds is 70. The clock
// runs ten times faster: five seconds take 0.5 s.
TEST_F(MirabackFaults, TheCallersUsersRecordIsUpdatedUnderItsLock) {
  for (const int held_ms : {200, 1500}) {
    SCOPED_TRACE(held_ms);
    clear_board();
    SetUp();
    const std::string users = path("PCB/USERS");
    const int holder = ::open(users.c_str(), O_RDWR | O_CLOEXEC);
    struct flock record2 {};
    record2.l_type = F_WRLCK;
    record2.l_whence = SEEK_SET;
    record2.l_start = 400;  // as a DOS LOCK of record 2
    record2.l_len = 400;
    ASSERT_EQ(0, ::fcntl(holder, F_OFD_SETLK, &record2));
    std::string record = read("PCB/USERS").substr(400, 400);
    Files expected = board_files();
    node_freed(expected);
    record[113] = 0x21;  // the holder's change: files downloaded
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(held_ms));
      EXPECT_EQ(400, ::pwrite(holder, record.data(), 400, 400));
      ::close(holder);
    });
    const ProcessResult r = run("miraback", {.env = {{"MIRA_TIME_SCALE", "10"}}});
    other.join();
    poke(expected["PCB/USERS"], 400, record);
    if (held_ms < 500) {
      EXPECT_EQ(kParsing + "MIRABACK v1.3 has updated the USER file\n", r.out);
      users_updated(expected);  // on the record as the holder left it
      const Files after = board_files();
      EXPECT_EQ(expected["PCB/USERS"], after.at("PCB/USERS"));
      EXPECT_NE(expected["BBS/LASTUS01.DAT"], after.at("BBS/LASTUS01.DAT"));
    } else {
      EXPECT_EQ(kParsing + "An Error occurred:  70 \n", without_cause_line(r.out, "An Error"));
      EXPECT_EQ(expected, board_files());
    }
  }
}

// A door batch file that runs miraback whatever the bridge left: after a
// call that went back to the BBS (".ret") or ended in an error (".err"),
// PCBOARD.SYS and the node data file still describe the call before it.
// miraback must not write that call into the new caller's LASTUS file.
TEST_F(MirabackFaults, AfterACallThatWasNotHandedOverNothingIsWrittenBack) {
  struct Case {
    const char* what;
    const char* caller;  // the BBS's next caller, in LASTUS01.DAT
    const char* shown;   // as miraback names it
    std::function<void()> arrange;
    const char* flag;
  } kCases[] = {
      {"a caller the index does not hold goes back to the BBS", "Zed Nobody", "ZED NOBODY", nullptr,
       "MIRABE01.RET"},
      {"the bridge fails before the hand-over", "Ann Smith", "ANN SMITH",
       [this] { std::filesystem::remove(path("PCB/PWRD")); }, "MIRABE01.ERR"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    clear_board();
    SetUp();
    ASSERT_EQ(0, run("mirabend").exit_code);  // JOHN DOE goes into the door
    ASSERT_EQ(std::vector<std::string>{"MIRABE01.GO"}, node_files());
    ASSERT_EQ(kParsing + "MIRABACK v1.3 has updated the USER file\n", run("miraback").out);

    write("BBS/LASTUS01.DAT", opus_lastus(c.caller, 30, 2400, 0, 60));
    if (c.arrange) c.arrange();
    std::filesystem::remove(path("NODE/MIRABE01.GO"));
    run("mirabend");
    ASSERT_EQ(std::vector<std::string>{c.flag}, node_files());

    Files expected = board_files();
    node_freed(expected);
    const ProcessResult r = run("miraback");
    EXPECT_EQ(kParsing + "PCBOARD.SYS is for JOHN DOE, C:\\BBS\\lastus01.dat for " + c.shown +
                  ".\nNot the call the bridge handed over: only the node was freed.\n",
              r.out);
    EXPECT_EQ(expected, board_files());  // the LASTUS file and the users record as they were
  }
}

}  // namespace
}  // namespace mira::testing
