// Runs that end before the dialogue or through the error trap: the usage
// text, a missing configuration file, failed files, and record locks held
// by another node.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "tests/bridge/board.h"

namespace mira::testing {
namespace {

using ErrorsTest = BoardTest;

TEST_F(ErrorsTest, UsageTextAndErrorFlag) {
  const std::string usage = std::string(79, '_') +
                            "\n\a"
                            "Commandline parameter error!\n"
                            "\n"
                            "Usage:\n"
                            "\n"
                            "  Mirabend -c[Name/Location of Mirabend CFG file] [Flow Type]\n"
                            "\n"
                            "Example:\n"
                            "  Mirabend -cC:\\PCB\\MIRABE1.CFG cts\n"
                            "\n"
                            "Omit Flow Control type from the command line if you want none\n"
                            "For CTS/RTS flow control, specify 'CTS' for [Flow Type]\n"
                            "For XON/XOFF flow control, specify 'XON' for [Flow Type]\n"
                            "For both types specify 'CTS/XON' for [Flow Type]\n";
  const std::vector<std::vector<std::string>> kTails = {
      {},                        // nothing
      {"   "},                   // blanks only
      {"-C"},                    // no path after -C
      {"-cA.CFG", "cts", "/c"},  // a later empty path replaces the first
      {"CTS", "MULTI"},          // no -C at all
  };
  for (const auto& tail : kTails) {
    SCOPED_TRACE(::testing::PrintToString(tail));
    write("NODE/MIRABE.ERR", "old");
    const ProcessResult r = run_bridge(tail, "");
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(usage, r.out);
    EXPECT_EQ(std::vector<std::string>{"MIRABE.ERR"}, node_files());
    EXPECT_EQ("", read("NODE/MIRABE.ERR"));
  }
}

TEST_F(ErrorsTest, MissingConfigurationFile) {
  const ProcessResult r = run_bridge({"/cc:\\pcb\\x.cfg", "cts"}, "");
  EXPECT_EQ("\a\a\nFile 'C:\\PCB\\X.CFG' not found.\nC:\\PCB\\X.CFG (" + path("PCB/X.CFG") +
                "): there is no such file.\n\n",
            r.out);
  EXPECT_EQ(std::vector<std::string>{"MIRABE.ERR"}, node_files());
}

TEST_F(ErrorsTest, FailureBeforeTheLogIsOpenLeavesNoLogLine) {
  struct Case {
    const char* what;
    std::string config;  // empty: the board's configuration
    int dat_lines;       // 0: no PCBOARD.DAT
    const char* shown;   // after the line that names the file and the cause
    std::string file;
    const char* cause;
  };
  const Case kCases[] = {
      {"no PCBOARD.DAT", "", 0, "Couldn't find a file !!!!!: ERR=53\n", "PCB\\PCBOARD.DAT",
       "there is no such file"},
      {"short PCBOARD.DAT", "", 25, "Got an Unexpected ERROR: NUM= 62 \n", "PCB\\PCBOARD.DAT",
       "the file ends before a line the program needs"},
      {"three-line configuration", crlf_lines({"C:\\DOOR", "C:\\BBS\\U", "C:\\PCB\\PCBOARD.DAT"}),
       116, "Got an Unexpected ERROR: NUM= 62 \n", "PCB\\MIRABE1.CFG",
       "the file ends before a line the program needs"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path("PCB/PCBOARD.DAT"));
    write_config("3");
    if (!c.config.empty()) write("PCB/MIRABE1.CFG", c.config);
    if (c.dat_lines > 0) write_pcboard_dat({}, c.dat_lines);
    const ProcessResult r = run_bridge("Y\r");
    std::string host = c.file;
    std::replace(host.begin(), host.end(), '\\', '/');
    EXPECT_EQ("C:\\" + c.file + " (" + path(host) + "): " + c.cause + ".\n" + c.shown, r.out);
    EXPECT_EQ(std::vector<std::string>{"MIRABE.ERR"}, node_files());
    EXPECT_TRUE(std::filesystem::is_empty(path("DOOR")));
  }
}

TEST_F(ErrorsTest, MissingPwrd) {
  write_config("3");
  write_pcboard_dat();
  write_standard_board();
  write("BBS/LASTUSER.BBS", maximus_lastus("John Doe", 45, 5, 0));
  write_node_data("1", "0\r\n012990\r\n");
  std::filesystem::remove(path("PCB/PWRD"));
  const ProcessResult r = run_bridge("Y\r");
  EXPECT_TRUE(r.out.ends_with("\nCouldn't find a file !!!!!: ERR=53\n")) << r.out;
  EXPECT_EQ(std::vector<std::string>{"MIRABEER.ERR"}, node_files());
  EXPECT_EQ("D03-14-1990 T10:00:05 --> C:\\PCB\\PWRD (" + path("PCB/PWRD") +
                "): there is no such file.\r\n"
                "D03-14-1990 T10:00:05 ERROR --> Couldn't find a file or path!!!!!: ERR=53\r\n",
            read("DOOR/DALVIG1.LOG"));
  EXPECT_FALSE(path_exists(path("PCB/PCBOARD.SYS")));
}

// A caller's name never becomes part of a path: one that begins with a
// character no file name may hold is looked for in PCBNDX.A or PCBNDX.Z.
TEST_F(ErrorsTest, NamesFromOutsideInputStayInTheirDirectory) {
  write_config("3");
  write_pcboard_dat();
  write_standard_board();
  write_node_data("1", "0\r\n012990\r\n");
  for (const char* name : {"/ETC PASSWD", "*BOB", "\\X"}) {
    SCOPED_TRACE(name);
    write("BBS/LASTUSER.BBS", maximus_lastus(name, 45, 5, 0));
    const ProcessResult r = run_bridge("Y\r");
    EXPECT_NE(std::string::npos, r.out.find("not yet been verified")) << r.out;
    EXPECT_EQ(std::vector<std::string>{"MIRABEER.RET"}, node_files());
    std::filesystem::remove(path("NODE/MIRABEER.RET"));
  }
  EXPECT_FALSE(path_exists(path("ETC")));
  EXPECT_FALSE(path_exists(path("PCB/PCBNDX.*")));
}

// Holds record 1 of a file locked, as another node's bridge or the BBS
// would, through its own open file description.
struct RecordLock {
  int fd = -1;
};

RecordLock lock_record_one(const std::string& host_path, int length, int record = 1) {
  RecordLock l{::open(host_path.c_str(), O_RDWR | O_CLOEXEC)};
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(record - 1) * length;  // as a DOS LOCK of the record
  fl.l_len = length;
  EXPECT_EQ(0, ::fcntl(l.fd, F_OFD_SETLK, &fl));
  return l;
}

class LockTest : public BoardTest {
 protected:
  void SetUp() override {
    write_config("3");
    write_standard_board();
    write_node_data("1", "0\r\n012990\r\n");
    write("BBS/LASTUSER.BBS", maximus_lastus("John Doe", 45, 5, 0));
    write("BBS/LASTUS01.BBS", maximus_lastus("John Doe", 45, 5, 0));
  }
};

TEST_F(LockTest, MultiNodeWaitsForARecordLockReleasedWithinFiveSeconds) {
  write_pcboard_dat({{90, "-1"}});
  const RecordLock held = lock_record_one(path("BBS/LASTUS01.BBS"), 180);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ::close(held.fd);
  });
  const ProcessResult r = run_bridge("Y\r");
  release.join();
  EXPECT_EQ(std::vector<std::string>{"MIRABE01.GO"}, node_files()) << r.out;
  EXPECT_TRUE(r.out.starts_with("NetWork Pause...please be patient.\n\n")) << r.out;
  EXPECT_EQ(r.out.find("NetWork Pause"), r.out.rfind("NetWork Pause"));
  EXPECT_EQ("", read("DOOR/DALVIG1.LOG"));
}

// A door on another node holds the caller's users record and changes it;
// the bridge waits for the lock and changes the record as the door left it.
TEST_F(LockTest, TheCallersUsersRecordIsChangedUnderItsLock) {
  write_pcboard_dat({{90, "-1"}});
  const RecordLock held = lock_record_one(path("PCB/USERS"), 400, 2);
  std::string record = read("PCB/USERS").substr(400, 400);
  std::thread door([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    record[113] = 0x21;  // files downloaded
    EXPECT_EQ(400, ::pwrite(held.fd, record.data(), 400, 400));
    ::close(held.fd);
  });
  const ProcessResult r = run_bridge("Y\r");
  door.join();
  EXPECT_EQ(std::vector<std::string>{"MIRABE01.GO"}, node_files()) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("NetWork Pause...please be patient.\n\n")) << r.out;
  const std::string users = read("PCB/USERS");
  EXPECT_EQ(0x21, users[400 + 113]);  // the door's change stays
  EXPECT_EQ(25, users[400 + 107]);    // the bridge's level: Maximus privilege 5 + 20
  EXPECT_EQ(0, users[400 + 183]);     // and its minutes used
}

TEST_F(LockTest, MultiNodeTimesOutAfterFiveSeconds) {
  write_pcboard_dat({{90, "-1"}});
  const RecordLock held = lock_record_one(path("BBS/LASTUS01.BBS"), 180);
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r = run_bridge("Y\r");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(held.fd);
  EXPECT_EQ(
      "NetWork Pause...please be patient.\n"
      "\n"
      "\a\aNetWork file access timeout...\n"
      "\n",
      r.out);
  EXPECT_EQ(std::vector<std::string>{"MIRABE01.ERR"}, node_files());
  // No blank between the time and the text.
  EXPECT_TRUE(std::regex_match(read("DOOR/DALVIG1.LOG"),
                               std::regex("D03-14-1990 T10:00:1[01]NetWork file access timeout"
                                          "\\.\\.\\.\r\n")))
      << read("DOOR/DALVIG1.LOG");
  EXPECT_GE(seconds, 5.0);
}

TEST_F(LockTest, EachConflictGetsItsOwnFiveSeconds) {
  // The clock runs ten times faster: five seconds take 0.5 s. The drop file
  // is locked for 2 s of it, then the node status record until 6 s: the
  // second conflict began at 2 s and is still within its own five seconds.
  write_pcboard_dat({{90, "-1"}});
  write("PCB/NODES", std::string(53, ' '));
  const RecordLock drop = lock_record_one(path("BBS/LASTUS01.BBS"), 180);
  const RecordLock status = lock_record_one(path("PCB/NODES"), 53);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::close(drop.fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ::close(status.fd);
  });
  const ProcessResult r =
      run_bridge({"-cC:\\PCB\\MIRABE1.CFG"}, "Y\r", {{"MIRA_TIME_SCALE", "10"}});
  release.join();
  EXPECT_EQ(std::vector<std::string>{"MIRABE01.GO"}, node_files()) << r.out;
  EXPECT_EQ(r.out.find("NetWork Pause"), r.out.rfind("NetWork Pause"));  // once per run
}

// Only -1 waits. Line 90 " 1" is not a single node either: Maximus's drop
// file is named by the node, and its conflict is an error at once.
TEST_F(LockTest, WithoutTheNetworkFlagAConflictIsReportedAtOnce) {
  struct Case {
    const char* line90;
    const char* drop_file;
    const char* flag;
  };
  const Case kCases[] = {
      {" 0", "BBS/LASTUSER.BBS", "MIRABEER.ERR"},
      {" 1", "BBS/LASTUS01.BBS", "MIRABE01.ERR"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line90);
    for (const std::string& f : node_files()) std::filesystem::remove(path("NODE/" + f));
    std::filesystem::remove(path("DOOR/DALVIG1.LOG"));
    write_pcboard_dat({{90, c.line90}});
    const RecordLock held = lock_record_one(path(c.drop_file), 180);
    const ProcessResult r = run_bridge("Y\r");
    ::close(held.fd);
    const std::string named = "(" + path(c.drop_file) +
                              "): another program has it open alone or holds its record locked.";
    EXPECT_TRUE(r.out.ends_with(named + "\nGot an Unexpected ERROR: NUM= 70 \n")) << r.out;
    EXPECT_EQ(std::vector<std::string>{c.flag}, node_files());
    EXPECT_TRUE(
        read("DOOR/DALVIG1.LOG")
            .ends_with(named + "\r\nD03-14-1990 T10:00:05 ERROR --> Unexpected:  NUM = 70 \r\n"))
        << read("DOOR/DALVIG1.LOG");
  }
}

}  // namespace
}  // namespace mira::testing
