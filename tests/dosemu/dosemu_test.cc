// The board's DOS side in the real emulator: the BBS stand-in, the shipped
// DOOR.BAT run by the stand-in shell, mirabend and miraback started from
// inside dosemu2 through UNIX and the shipped mira-in.sh, the door stand-in
// locking and rewriting the caller's users record with int 21h; record
// locks between DOS and the host programs; what UNIX makes of DOOR.BAT's
// lines.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/dosemu/dos_board.h"
#include "tests/dosemu/dosemu_rig.h"

namespace mira::testing {
namespace {

namespace fs = std::filesystem;

// --- A whole call, started inside the emulator -----------------------------

class WholeCall : public ::testing::TestWithParam<BoardType> {};

// The BBS stand-in writes the drop file of a remote call and runs the
// shipped DOOR.BAT: mirabend through UNIX answers the caller on a
// pseudo-terminal, the door stand-in rewrites the caller's record with int
// 21h, miraback through UNIX carries the call back and frees the node. The
// board ends as the same call run straight on the host leaves it.
TEST_P(WholeCall, FromTheBbsThroughTheDoorAndBack) {
  SKIP_WITHOUT_DOSEMU();
  DosBoard board(GetParam()), on_host(GetParam());
  for (DosBoard* b : {&board, &on_host}) {
    b->make_remote_call_template();
    // Old flags of an earlier call: DOOR.BAT deletes them first.
    write_file(b->flag(".ERR"), "");
    write_file(b->flag(".RET"), "");
  }
  board.write_autoexec({"@ECHO OFF", "C:", "CD \\BBS", board.bbs_line()});
  const std::string before = read_file(board.c("PCB/USERS"));
  const auto files_before = board.board_files();
  board.hand_over();

  CallerPty line = open_caller_pty();
  hand_to_dosemu_user(line.slave_path);
  RunningBridge emu = start_dosemu(board.options_with_line(line.slave_path));
  Received caller;
  caller.fd = line.master;
  ASSERT_TRUE(wait_for(caller, "Do you want Graphics? ", emu, 30000))
      << caller.bytes << emu.console.bytes;
  put(line.master, "Y\r");
  finish(emu, &caller, 30000);
  close_pty(line);
  const std::string& dos = emu.console.bytes;
  ASSERT_EQ(0, emu.exit_code) << dos;

  // The shell ran DOOR.BAT to its end; the door ran between the two UNIX lines.
  EXPECT_NE(std::string::npos, dos.find("BBS: back from the door, errorlevel 0")) << dos;
  EXPECT_NE(std::string::npos, dos.find("door: done with users record")) << dos;
  EXPECT_EQ(std::string::npos, dos.find("Bad command")) << dos;
  EXPECT_TRUE(path_exists(board.flag(".GO"))) << dos;
  EXPECT_FALSE(path_exists(board.flag(".ERR")));
  EXPECT_FALSE(path_exists(board.flag(".RET")));
  const std::string sys = read_file(board.c("PCB/NODE1/PCBOARD.SYS"));
  ASSERT_EQ(128u, sys.size());
  EXPECT_EQ('Y', sys[11]);
  EXPECT_EQ("2400 ", sys.substr(18, 5));
  // The door's rewrite of the record under its int 21h lock, kept by miraback.
  const int record = get16(sys, kSysRecord);
  ASSERT_GE(record, 1);
  const std::string now = board.users_record(record);
  const std::string was =
      before.substr(static_cast<std::size_t>(record - 1) * kUsersRecord, kUsersRecord);
  EXPECT_EQ(get16(was, kFilesUp) + 1, get16(now, kFilesUp));
  EXPECT_EQ(get16(was, kFilesDown) + 3, get16(now, kFilesDown));
  EXPECT_EQ(20, now.at(kPageLength));
  // Node 1 freed.
  EXPECT_EQ("  ", board.node_record(1).substr(0, 2));

  // The same call on the host: every board file ends the same, the drop
  // file (written back by miraback) among them.
  line = open_caller_pty();
  on_host.call_on_host(line);
  close_pty(line);
  const auto through_dos = board.board_files(), direct = on_host.board_files();
  // miraback carried the door's page length into the BBS's record of the
  // caller: the drop file the BBS stand-in wrote, or RBBS's user file.
  if (GetParam().flag == std::string("MIRABE"))
    EXPECT_NE(files_before.at("BBS/USERS"), through_dos.at("BBS/USERS"));
  else
    EXPECT_NE(read_file(board.c("RIG/DROP.TPL")), through_dos.at(GetParam().drop));
  for (const auto& [name, bytes] : direct) {
    const auto it = through_dos.find(name);
    ASSERT_NE(through_dos.end(), it) << name << " missing";
    EXPECT_TRUE(bytes == it->second) << name << " differs";
  }
  EXPECT_EQ(direct.size(), through_dos.size());
}

INSTANTIATE_TEST_SUITE_P(EachBbs, WholeCall, ::testing::Values(kOpus, kMax100, kMax102, kRbbs),
                         [](const ::testing::TestParamInfo<BoardType>& p) {
                           return std::string(p.param.sample);
                         });

// A caller logged on locally answers the bridge at the DOS console: UNIX
// hands the keys typed there to the bridge's keyboard, and its screen is
// shown on the DOS screen.
TEST(LocalCall, TheSysopAnswersAtTheDosConsole) {
  SKIP_WITHOUT_DOSEMU();
  DosBoard board(kMax102);
  fs::rename(board.c(kMax102.drop), board.c("RIG/DROP.TPL"));
  board.write_autoexec({"@ECHO OFF", "C:", "CD \\BBS", board.bbs_line()});
  board.hand_over();
  DosemuOptions o = board.options();
  o.keyboard = true;
  RunningBridge emu = start_dosemu(o);
  ASSERT_TRUE(wait_for(emu.console, "Do you want Graphics? ", emu, 30000)) << emu.console.bytes;
  put(emu.keyboard, "Y\r");
  EXPECT_TRUE(wait_for(emu.console, "BBS: back from the door", emu, 30000)) << emu.console.bytes;
  finish(emu);
  EXPECT_NE(std::string::npos, emu.console.bytes.find("door: done")) << emu.console.bytes;
  EXPECT_TRUE(path_exists(board.flag(".GO")));
  EXPECT_EQ("Local", read_file(board.c("PCB/NODE1/PCBOARD.SYS")).substr(18, 5));
  EXPECT_EQ("  ", board.node_record(1).substr(0, 2));
}

// --- Record locks between DOS and the host ----------------------------------

// Waits for a file that another process creates in `dir`, by its name in
// any case: a file DOS creates has a lower-case name on the host.
bool appears(const std::string& dir, std::string name, int timeout_ms = 20000) {
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (path_exists(dir + "/" + name)) return true;
    ::usleep(20000);
  }
  return false;
}

// A board after a hand-over on node 1 (and node 2): PCBOARD.SYS names the
// caller, as the door finds it when the BBS runs it.
class Locks : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_DOSEMU();
    board_ = std::make_unique<DosBoard>(kMax102);
    // Node 2's sample caller is remote: here a local one, as on node 1.
    std::string drop2 = read_file(board_->c("BBS/LASTUS02.BBS"));
    put16(drop2, 164, 0);
    write_file(board_->c("BBS/LASTUS02.BBS"), drop2);
    for (const char* node : {"1", "2"}) {
      const std::string dir = std::string("PCB/NODE") + node;
      const ProcessResult r =
          board_->host("mirabend", {"-cC:\\PCB\\MIRABE" + std::string(node) + ".CFG"}, "Y\r", dir);
      ASSERT_TRUE(path_exists(board_->c(dir + "/MIRABE0" + node + ".GO")))
          << r.out << r.err << read_file(board_->c(dir + "/DALVIG" + node + ".LOG"));
    }
    caller_ = get16(read_file(board_->c("PCB/NODE1/PCBOARD.SYS")), kSysRecord);
  }
  std::unique_ptr<DosBoard> board_;
  int caller_ = 0;  // node 1's caller's users record
};

// A host program's lock keeps the DOS door out: DOS gets "lock violation"
// (33) on the users record that the host holds, and on the node's record.
TEST_F(Locks, HostLocksKeepTheDosDoorOut) {
  const std::string caller2 =
      std::to_string(get16(read_file(board_->c("PCB/NODE2/PCBOARD.SYS")), kSysRecord));
  // Node 1's caller's users record, and node 2's status record.
  RunningBridge users = start_process(program_path("soak_locker"),
                                      {board_->c("PCB/USERS"), std::to_string(caller_), "400"}, "/",
                                      {}, {}, "", true, {});
  RunningBridge node2 =
      start_process(program_path("soak_locker"), {board_->c("PCB/USERNET.DAT"), "2", "53"}, "/", {},
                    {}, "", true, {});
  ASSERT_TRUE(wait_for(users.console, "locked", users));
  ASSERT_TRUE(wait_for(node2.console, "locked", node2));
  const std::string users_before = read_file(board_->c("PCB/USERS"));
  board_->write_autoexec({"@ECHO OFF", "C:", "CD \\PCB\\NODE1", "C:\\PROD\\PRODOOR /NODE",
                          "IF ERRORLEVEL 3 ECHO node 1: level 3 or more",
                          "IF NOT ERRORLEVEL 4 ECHO node 1: below 4", "CD \\PCB\\NODE2",
                          "C:\\PROD\\PRODOOR /NODE", "IF ERRORLEVEL 4 ECHO node 2: level 4"});
  board_->hand_over();
  const ProcessResult r = run_dosemu(board_->options());
  finish(users);
  finish(node2);
  EXPECT_NE(std::string::npos, r.out.find("door: users record locked elsewhere, DOS error 33\r\n"
                                          "node 1: level 3 or more\r\nnode 1: below 4"))
      << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("door: node record locked elsewhere, DOS error 33\r\nnode 2: level 4"))
      << r.out;
  // Neither door wrote: node 2's locked the caller's record, then met the
  // node lock, and let both go unwritten.
  EXPECT_EQ(users_before, read_file(board_->c("PCB/USERS")));
  EXPECT_NE(caller2, std::to_string(caller_));
}

// The DOS door's locks keep the host programs out while it holds them.
// mirabend meets the node's record and waits ("NetWork Pause"), MID meets
// the caller's record and waits; both go on when the door lets go, and the
// door's rewrite of the record is not lost. miraback waits its five seconds
// for the caller's record, then ends with error 70, its update not made.
TEST_F(Locks, DosDoorLocksKeepTheHostProgramsOut) {
  const std::string before = board_->users_record(caller_);
  const std::string drop_before = read_file(board_->c("BBS/LASTUS01.BBS"));
  board_->write_autoexec({"@ECHO OFF", "C:", "CD \\PCB\\NODE1", "C:\\PROD\\PRODOOR /NODE /HOLD"});
  board_->hand_over();
  RunningBridge emu = start_dosemu(board_->options());
  if (!appears(board_->c("PCB/NODE1"), "HELD.FLG")) {
    finish(emu);
    FAIL() << "the door holds nothing:\n" << emu.console.bytes;
  }

  const ProcessResult back = board_->host("miraback", {kConfig});
  EXPECT_NE(std::string::npos, back.out.find("An Error occurred:  70")) << back.out << back.err;
  EXPECT_EQ(before, board_->users_record(caller_));
  EXPECT_EQ(drop_before, read_file(board_->c("BBS/LASTUS01.BBS")));
  fs::remove(board_->flag(".GO"));
  RunningBridge bridge = board_->start_host("mirabend", {kConfig}, {}, "Y\r");
  RunningBridge mid = board_->start_host("miraconv", {kConfig, "MID"});
  EXPECT_TRUE(wait_for(bridge.console, "NetWork Pause", bridge)) << bridge.console.bytes;
  EXPECT_FALSE(ended_within(mid, 500)) << mid.console.bytes;
  EXPECT_FALSE(bridge.ended);
  EXPECT_EQ(before, board_->users_record(caller_));

  write_file(board_->c("PCB/NODE1/RELEASE.FLG"), "");
  finish(emu);
  finish(mid);
  finish(bridge);
  EXPECT_NE(std::string::npos, emu.console.bytes.find("door: done")) << emu.console.bytes;
  EXPECT_NE(std::string::npos, mid.console.bytes.find("Conversion of 12 records was successful"))
      << mid.console.bytes;
  EXPECT_TRUE(path_exists(board_->flag(".GO"))) << bridge.console.bytes;
  const std::string after = board_->users_record(caller_);
  EXPECT_EQ(get16(before, kFilesDown) + 3, get16(after, kFilesDown));
}

// Sharing modes do not cross the emulator: the sentinel-byte lock of our
// exclusive opens (UPDT's) does not keep a DOS program out, and a DOS
// program's deny-all open does not keep MID or UPDT out. What keeps UPDT
// from replacing the users file under the door is the node status file's
// mark; past that, what the door writes afterwards is lost.
TEST_F(Locks, SharingModesDoNotCrossTheEmulator) {
  const std::string before = board_->users_record(caller_);
  // Our exclusive open of the users file, as UPDT holds it.
  RunningBridge exclusive = start_process(program_path("soak_locker"),
                                          {board_->c("PCB/USERS"), "4611686018427387905", "1"}, "/",
                                          {}, {}, "", true, {});
  ASSERT_TRUE(wait_for(exclusive.console, "locked", exclusive));
  board_->write_autoexec(
      {"@ECHO OFF", "C:", "CD \\PCB\\NODE1", "C:\\PROD\\PRODOOR", "C:\\PROD\\PRODOOR /EXCL /HOLD"});
  board_->hand_over();
  RunningBridge emu = start_dosemu(board_->options());
  if (!appears(board_->c("PCB/NODE1"), "HELD.FLG")) {
    finish(emu);
    FAIL() << "the door holds nothing:\n" << emu.console.bytes;
  }
  finish(exclusive);
  // The first door run got through our exclusive open and wrote.
  EXPECT_EQ(get16(before, kFilesDown) + 3, get16(board_->users_record(caller_), kFilesDown));

  // The second holds the users file deny-all: MID and UPDT run all the same.
  const ProcessResult mid = board_->host("miraconv", {kConfig, "MID"});
  EXPECT_NE(std::string::npos, mid.out.find("Conversion of 12 records was successful")) << mid.out;
  // UPDT sees the node marked in the door and refuses; only a sysop who
  // names the node dead gets it past that, and then nothing keeps it out.
  const ProcessResult refused = board_->host("miraconv", {kConfig, "UPDT"});
  EXPECT_NE(std::string::npos, refused.out.find("nothing was changed")) << refused.out;
  const ProcessResult updt = board_->host("miraconv", {kConfig, "UPDT", "DEAD:1", "DEAD:2"});
  EXPECT_NE(std::string::npos, updt.out.find("Update complete.")) << updt.out;
  write_file(board_->c("PCB/NODE1/RELEASE.FLG"), "");
  finish(emu);
  EXPECT_EQ(2u, count_of(emu.console.bytes, "door: done")) << emu.console.bytes;
  // Its rewrite went into the file that UPDT replaced.
  EXPECT_EQ(get16(before, kFilesDown) + 3, get16(board_->users_record(caller_), kFilesDown));
}

// dosemu2 takes a blocking whole-file flock around each DOS record lock:
// a host process that holds flock on a board file stops the emulator until
// it lets go. None of our programs takes flock.
TEST_F(Locks, AHostFlockStopsTheEmulator) {
  const int fd = ::open(board_->c("PCB/USERS").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ::flock(fd, LOCK_EX));
  board_->write_autoexec(
      {"@ECHO OFF", "C:", "CD \\PCB\\NODE1", "ECHO the door starts", "C:\\PROD\\PRODOOR"});
  board_->hand_over();
  RunningBridge emu = start_dosemu(board_->options());
  EXPECT_TRUE(wait_for(emu.console, "the door starts", emu, 20000)) << emu.console.bytes;
  EXPECT_FALSE(wait_for(emu.console, "door: done", emu, 1500)) << emu.console.bytes;
  EXPECT_FALSE(emu.ended);
  ::close(fd);
  EXPECT_TRUE(wait_for(emu.console, "door: done", emu, 20000)) << emu.console.bytes;
  finish(emu);
  EXPECT_EQ(0, emu.exit_code);
}

// --- What UNIX hands the host program ---------------------------------------

// The arguments each UNIX line gave the probe, one line a run: the words in
// brackets, then whether standard input and error were terminals.
std::vector<std::string> probe_runs(const std::string& log) {
  std::vector<std::string> runs;
  std::size_t at = 0, end;
  while ((end = log.find('\n', at)) != std::string::npos) {
    runs.push_back(log.substr(at, end - at));
    at = end + 1;
  }
  return runs;
}

// UNIX splits its line itself and calls execve: words at blanks, a leading
// quote groups up to its match and goes, backslashes stay, no shell
// expansion; the DOS command tail ends at 126 bytes. DOOR.BAT's own lines
// give the bridge and miraback the configuration path as written.
TEST(Unix, SplitsTheLineItselfAndKeepsBackslashes) {
  SKIP_WITHOUT_DOSEMU();
  DosBoard board(kMax102);
  const std::string probe = board.c("RIG/probe"), failing = board.c("RIG/failing");
  write_file(probe,
             "#!/bin/sh\n"
             "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done\n"
             "  [ -t 0 ] && printf ' in-tty'; [ -t 2 ] && printf ' err-tty'; echo; } "
             ">>\"$PROBE_LOG\"\n");
  write_file(failing, "#!/bin/sh\nexit 3\n");
  ::chmod(probe.c_str(), 0755);
  ::chmod(failing.c_str(), 0755);
  // DOOR.BAT's UNIX lines, the probe in place of mira-in.sh.
  std::vector<std::string> lines = {"@ECHO OFF"};
  std::size_t door_lines = 0;
  const std::string door = read_file(board.c("PCB/NODE1/DOOR.BAT"));
  std::size_t at = 0, end;
  while ((end = door.find("\r\n", at)) != std::string::npos) {
    const std::string line = door.substr(at, end - at);
    at = end + 2;
    if (!line.starts_with("UNIX ")) continue;
    lines.push_back(replace_all(line, board.mira_in(), probe));
    ++door_lines;
  }
  ASSERT_EQ(2u, door_lines) << door;
  const std::string u = "UNIX " + probe;
  const std::string long_word(130, 'x');
  lines.insert(lines.end(),
               {u + "  two   blanks", u + " \"a b\" 'c d' \"e'f\"", u + " C:\\PCB\\X.CFG a\\\\b",
                u + " $HOME * ~ ;", u + " " + long_word, "UNIX " + failing,
                "IF ERRORLEVEL 192 IF NOT ERRORLEVEL 193 ECHO failing: 192", u,
                "IF NOT ERRORLEVEL 1 ECHO probe: 0", "UNIX /bin/true",
                "IF ERRORLEVEL 1 ECHO refused: 1 or more",
                "UNIX " + board.mira_in() + " " + board.drive() + " /bin/ls",
                "IF ERRORLEVEL 192 ECHO mira-in.sh: 192"});
  board.write_autoexec(lines);
  board.hand_over();
  DosemuOptions o = board.options();
  o.unix_exec.push_back(probe);
  o.unix_exec.push_back(failing);
  o.env["PROBE_LOG"] = board.c("RIG/probe.log");
  const ProcessResult r = run_dosemu(o);
  const std::vector<std::string> runs = probe_runs(read_file(board.c("RIG/probe.log")));
  ASSERT_EQ(8u, runs.size()) << r.out;

  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(runs[i]);
    EXPECT_TRUE(runs[i].starts_with("[" + board.drive() + "/PCB/NODE1][mira"));
    EXPECT_NE(std::string::npos, runs[i].find("][-cC:\\PCB\\MIRABE1.CFG]"));
  }
  const std::string tail_room(126 - (" " + probe + " ").size(), 'x');
  const std::vector<std::string> expected = {
      "[two][blanks] in-tty err-tty",
      "[a b][c d][e'f] in-tty err-tty",
      "[C:\\PCB\\X.CFG][a\\\\b] in-tty err-tty",
      "[$HOME][*][~][;] in-tty err-tty",
      "[" + tail_room + "] in-tty err-tty",
      " in-tty err-tty",
  };
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], runs[i + 2]);
  for (const char* said : {"failing: 192", "probe: 0", "refused: 1 or more", "mira-in.sh: 192"})
    EXPECT_NE(std::string::npos, r.out.find(said)) << said << "\n" << r.out;
  EXPECT_NE(std::string::npos, r.out.find("is not allowed")) << r.out;
}

// --- Error exits --------------------------------------------------------------

// mirabend cannot open the caller's line: it leaves the .ERR flag, and
// DOOR.BAT says so and runs neither the door nor miraback.
TEST(ErrorExits, TheBridgeFailsAndDoorBatRunsNoDoor) {
  SKIP_WITHOUT_DOSEMU();
  DosBoard board(kMax102);
  board.make_remote_call_template();
  board.write_autoexec({"@ECHO OFF", "C:", "CD \\BBS", board.bbs_line()});
  const std::string users = read_file(board.c("PCB/USERS"));
  board.hand_over();
  const ProcessResult r = run_dosemu(board.options_with_line("/dev/no-such-line"));
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  EXPECT_TRUE(path_exists(board.flag(".ERR"))) << r.out;
  EXPECT_FALSE(path_exists(board.flag(".GO")));
  EXPECT_NE(std::string::npos, r.out.find("The door could not be opened; the reason is in "
                                          "C:\\PCB\\NODE1\\DALVIG1.LOG"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("BBS: back from the door, errorlevel 0")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("door:")) << r.out;
  EXPECT_NE(std::string::npos, read_file(board.c("PCB/NODE1/DALVIG1.LOG")).find("ERROR"));
  EXPECT_EQ(users, read_file(board.c("PCB/USERS")));
  // No miraback, and none needed: the bridge freed the node it had marked
  // as the call went back to the BBS.
  EXPECT_EQ("  ", board.node_record(1).substr(0, 2));
}

// A DOS side that never ends is killed by the rig's time-out, with its
// children, and the run says so.
TEST(ErrorExits, TheRigKillsAHungEmulator) {
  SKIP_WITHOUT_DOSEMU();
  DosBoard board(kMax102);
  ASSERT_EQ(0, board.host("mirabend", {kConfig}, "Y\r").exit_code);
  board.write_autoexec({"C:", "CD \\PCB\\NODE1", "C:\\PROD\\PRODOOR /HOLD"});
  board.hand_over();
  DosemuOptions o = board.options();
  // Long enough for the emulator to start the door on a loaded machine
  // (it took over 3 s beside a parallel build under the sanitizers).
  o.timeout_s = 8;
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r = run_dosemu(o);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(137, r.exit_code) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.err.find("run-dosemu: dosemu2 killed after 8s")) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("door: holding the locks")) << r.out;
  EXPECT_LT(took, std::chrono::seconds(20));
  // The door's locks went with it: the host takes the record at once.
  const int caller = get16(read_file(board.c("PCB/NODE1/PCBOARD.SYS")), kSysRecord);
  RunningBridge locker = start_process(program_path("soak_locker"),
                                       {board.c("PCB/USERS"), std::to_string(caller), "400"}, "/",
                                       {}, {}, "", true, {});
  EXPECT_TRUE(wait_for(locker.console, "locked", locker, 1000)) << locker.console.bytes;
  finish(locker);
}

}  // namespace
}  // namespace mira::testing
