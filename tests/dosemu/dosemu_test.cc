// The board's DOS side in the real emulator: the BBS stand-in, the shipped
// DOOR.BAT run by the stand-in shell, mirabend and miraback started from
// inside dosemu2 through UNIX and the shipped mira-in.sh, the door stand-in
// locking and rewriting the caller's users record with int 21h; record
// locks between DOS and the host programs; what UNIX makes of DOOR.BAT's
// lines.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/dosemu/dosemu_rig.h"

namespace mira::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFakeNow = "1990-03-14 10:00:05";
constexpr const char* kConfig = "-cC:\\PCB\\MIRABE1.CFG";
constexpr int kUsersRecord = 400;
constexpr int kNodeRecord = 53;
// Users record: files uploaded and downloaded (the door stand-in adds 1 and 3).
constexpr int kFilesUp = 111, kFilesDown = 113;
// PCBOARD.SYS: the caller's users-record number, minutes remaining.
constexpr int kSysRecord = 23, kSysMinutes = 109;

int get16(const std::string& bytes, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                   static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}
void put16(std::string& bytes, std::size_t at, int value) {
  bytes.at(at) = static_cast<char>(value & 0xFF);
  bytes.at(at + 1) = static_cast<char>((value >> 8) & 0xFF);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

struct BoardType {
  const char* sample;  // mirasample's board name
  const char* drop;    // node 1's drop file, below C:
  const char* flag;    // node 1's flag files without the extension
};

const BoardType kOpus{"opus110", "BBS/LASTUS01.DAT", "MIRABE01"};
const BoardType kMax100{"max100", "BBS/LASTUS01.BBS", "MIRABE01"};
const BoardType kMax102{"max102", "BBS/LASTUS01.BBS", "MIRABE01"};
const BoardType kRbbs{"rbbs172", "BBS/DORINFO1.DEF", "MIRABE"};

// A sample board as drive C: of the emulator: the users file converted, the
// shipped DOOR.BAT in C:\PCB\NODE1 (its paths set to this board), the
// stand-ins in C:\RIG and C:\PROD, and copies of the programs and of
// mira-in.sh in a bin directory the emulator's user may run.
class DosBoard {
 public:
  explicit DosBoard(const BoardType& type) : type_(type) {
    drive_ = dir_.file(type.sample);
    bin_ = dir_.file("bin");
    ProcessResult r =
        run_process(program_path("mirasample"), {"--board", type.sample, dir_.path()});
    EXPECT_EQ(0, r.exit_code) << r.err;
    fs::create_directories(bin_);
    for (const char* p : {"mirabend", "miraback", "miraconv"})
      fs::copy_file(program_path(p), bin_ + "/" + p);
    fs::copy_file(source_dir() + "/contrib/mira-in.sh", mira_in());
    fs::create_directories(c("RIG"));
    fs::create_directories(c("PROD"));
    fs::copy_file(dos_standin_dir() + "/BBS.COM", c("RIG/BBS.COM"));
    fs::copy_file(dos_standin_dir() + "/PRODOOR.COM", c("PROD/PRODOOR.COM"));
    std::string door = read_file(source_dir() + "/contrib/DOOR.BAT");
    door = replace_all(door, "/usr/local/bin/mira-in.sh", mira_in());
    door = replace_all(door, "/srv/bbs/c", drive_);
    if (std::string(type.flag) == "MIRABE") door = replace_all(door, "MIRABE01.", "MIRABE.");
    write_file(c("PCB/NODE1/DOOR.BAT"), door);
    r = host("miraconv", {kConfig});
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  }

  // A path below drive C:.
  std::string c(const std::string& relative) const { return drive_ + "/" + relative; }
  std::string drive() const { return drive_; }
  std::string mira_in() const { return bin_ + "/mira-in.sh"; }
  std::string flag(const std::string& ext) const {
    return c("PCB/NODE1/" + std::string(type_.flag) + ext);
  }

  // The environment both sides give the programs.
  std::map<std::string, std::string> program_env() const {
    return {{"MIRA_DRIVE_C", drive_}, {"MIRA_FAKE_NOW", kFakeNow}};
  }

  // Runs a program of the system on the host, in node 1's directory.
  ProcessResult host(const std::string& program, const std::vector<std::string>& args,
                     const std::string& keys = "") const {
    ProcessOptions o;
    o.cwd = c("PCB/NODE1");
    o.input = keys;
    o.env = program_env();
    o.env["MIRA_DEFAULT_DRIVE"] = "C";
    o.unset_env = {"MIRA_CONSOLE", "MIRA_TIME_SCALE"};
    return run_process(bin_ + "/" + program, args, o);
  }
  RunningBridge start_host(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& more_env = {},
                           const std::string& keys = "") const {
    auto env = program_env();
    env["MIRA_DEFAULT_DRIVE"] = "C";
    for (const auto& [k, v] : more_env) env[k] = v;
    return start_process(bin_ + "/" + program, args, c("PCB/NODE1"), env,
                         {"MIRA_CONSOLE", "MIRA_TIME_SCALE"}, keys, false, {});
  }

  // The drop file turned into a remote call on COM1 at 2400 bits/s, kept
  // as the template that the BBS stand-in writes as the drop file.
  void make_remote_call_template() {
    std::string drop = read_file(c(type_.drop));
    const std::string sample = type_.sample;
    if (sample == "opus110") {
      put16(drop, 1024, 2400);
      put16(drop, 1026, 0);
    } else if (sample == "rbbs172") {
      std::vector<std::string> lines;
      std::size_t at = 0, end;
      while ((end = drop.find("\r\n", at)) != std::string::npos) {
        lines.push_back(drop.substr(at, end - at));
        at = end + 2;
      }
      lines.at(3) = "COM1";
      lines.at(4) = "2400 BAUD,N,8,1";
      drop = crlf_lines(lines);
    } else {
      put16(drop, 164, 2400);
    }
    write_file(c("RIG/DROP.TPL"), drop);
    fs::remove(c(type_.drop));
  }

  // DOS paths of the BBS stand-in's command line.
  std::string bbs_line() const {
    std::string drop = replace_all(type_.drop, "/", "\\");
    return "C:\\RIG\\BBS C:\\RIG\\DROP.TPL C:\\" + drop + " C:\\PCB\\NODE1\\DOOR.BAT";
  }

  void write_autoexec(const std::vector<std::string>& lines) const {
    write_file(c("AUTOEXEC.BAT"), batch_file(lines));
  }

  DosemuOptions options() const {
    DosemuOptions o;
    o.drive_c = drive_;
    o.unix_exec = {mira_in()};
    o.env = program_env();
    o.env["PATH"] = bin_ + ":/usr/bin:/bin";
    return o;
  }

  // Everything below the board to the emulator's user (after the host's
  // set-up, before the emulator runs).
  void hand_over() const { hand_to_dosemu_user(dir_.path()); }

  std::string users_record(int n) const {
    return read_file(c("PCB/USERS"))
        .substr(static_cast<std::size_t>(n - 1) * kUsersRecord, kUsersRecord);
  }
  std::string node_record(int n) const {
    return read_file(c("PCB/USERNET.DAT"))
        .substr(static_cast<std::size_t>(n - 1) * kNodeRecord, kNodeRecord);
  }

 private:
  BoardType type_;
  TempDir dir_;
  std::string drive_, bin_;
};

// --- A whole call, started inside the emulator -----------------------------

class WholeCall : public ::testing::TestWithParam<BoardType> {};

// The BBS stand-in writes the drop file of a remote call and runs the
// shipped DOOR.BAT: mirabend through UNIX answers the caller on a
// pseudo-terminal, the door stand-in rewrites the caller's record with int
// 21h, miraback through UNIX carries the call back and frees the node.
TEST_P(WholeCall, FromTheBbsThroughTheDoorAndBack) {
  SKIP_WITHOUT_DOSEMU();
  DosBoard board(GetParam());
  board.make_remote_call_template();
  board.write_autoexec({"@ECHO OFF", "C:", "CD \\BBS", board.bbs_line()});
  // Old flags of an earlier call: DOOR.BAT deletes them first.
  write_file(board.flag(".ERR"), "");
  write_file(board.flag(".RET"), "");
  CallerPty line = open_caller_pty();
  hand_to_dosemu_user(line.slave_path);
  DosemuOptions o = board.options();
  for (const char* com : {"MIRA_COM1", "MIRA_COM2"}) o.env[com] = line.slave_path;
  const std::string before = read_file(board.c("PCB/USERS"));
  board.hand_over();

  RunningBridge emu = start_dosemu(o);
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
  const int record = get16(sys, kSysRecord);
  ASSERT_GE(record, 1);
  EXPECT_EQ('Y', sys[11]);
  EXPECT_EQ("2400 ", sys.substr(18, 5));
  // The door's rewrite of the record under its int 21h lock, kept by miraback.
  const std::string now = board.users_record(record);
  const std::string was =
      before.substr(static_cast<std::size_t>(record - 1) * kUsersRecord, kUsersRecord);
  EXPECT_EQ(get16(was, kFilesUp) + 1, get16(now, kFilesUp));
  EXPECT_EQ(get16(was, kFilesDown) + 3, get16(now, kFilesDown));
  // miraback wrote the call back into the drop file the BBS stand-in wrote,
  // and freed node 1.
  EXPECT_NE(read_file(board.c("RIG/DROP.TPL")), read_file(board.c(GetParam().drop)));
  EXPECT_EQ("  ", board.node_record(1).substr(0, 2));
}

INSTANTIATE_TEST_SUITE_P(EachBbs, WholeCall, ::testing::Values(kOpus, kMax100, kMax102, kRbbs),
                         [](const ::testing::TestParamInfo<BoardType>& p) {
                           return std::string(p.param.sample);
                         });

}  // namespace
}  // namespace mira::testing
