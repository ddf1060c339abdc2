// dos_board.h: a sample board set up as the emulator's drive C: for a door
// call started inside dosemu2 (mirasample's board, the users file
// converted, the shipped DOOR.BAT with its paths set, the BBS and door
// stand-ins, copies of the programs and of mira-in.sh that the emulator's
// user may run), and the record fields the tests and the benchmark read.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/node_status.h"
#include "common/pcboard_sys.h"
#include "common/users_record.h"
#include "tests/dosemu/dosemu_rig.h"

namespace mira::testing {

inline constexpr const char* kDosFakeNow = "1990-03-14 10:00:05";
inline constexpr const char* kConfig = "-cC:\\PCB\\MIRABE1.CFG";
inline constexpr int kUsersRecord = kUsersRecordSize;
inline constexpr int kNodeRecord = kNodeStatusSize;
// Users record: files uploaded and downloaded (the door stand-in adds 1 and
// 3), page length (it sets 20).
inline constexpr int kFilesUp = kUserFilesUploaded.offset;
inline constexpr int kFilesDown = kUserFilesDownloaded.offset;
inline constexpr int kPageLength = kUserPageLength.offset;
// PCBOARD.SYS: the caller's users-record number, minutes remaining.
inline constexpr int kSysRecord = kSysUserRecord.offset;
inline constexpr int kSysMinutes = kSysMinutesRemaining.offset;

inline int get16(const std::string& bytes, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                   static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}
inline void put16(std::string& bytes, std::size_t at, int value) {
  bytes.at(at) = static_cast<char>(value & 0xFF);
  bytes.at(at + 1) = static_cast<char>((value >> 8) & 0xFF);
}

inline std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

struct BoardType {
  const char* sample;  // mirasample's board name
  const char* drop;    // node 1's drop file, below C:
  const char* flag;    // node 1's flag files without the extension
};

inline const BoardType kOpus{"opus110", "BBS/LASTUS01.DAT", "MIRABE01"};
inline const BoardType kMax100{"max100", "BBS/LASTUS01.BBS", "MIRABE01"};
inline const BoardType kMax102{"max102", "BBS/LASTUS01.BBS", "MIRABE01"};
inline const BoardType kRbbs{"rbbs172", "BBS/DORINFO1.DEF", "MIRABE"};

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
    std::filesystem::create_directories(bin_);
    for (const char* p : {"mirabend", "miraback", "miraconv"})
      std::filesystem::copy_file(program_path(p), bin_ + "/" + p);
    std::filesystem::copy_file(source_dir() + "/contrib/mira-in.sh", mira_in());
    std::filesystem::create_directories(c("RIG"));
    std::filesystem::create_directories(c("PROD"));
    std::filesystem::copy_file(dos_standin_dir() + "/BBS.COM", c("RIG/BBS.COM"));
    std::filesystem::copy_file(dos_standin_dir() + "/PRODOOR.COM", c("PROD/PRODOOR.COM"));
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
    return {{"MIRA_DRIVE_C", drive_}, {"MIRA_FAKE_NOW", kDosFakeNow}};
  }

  // Runs a program of the system on the host, in node 1's directory (or
  // the node's that `node_dir` names).
  ProcessResult host(const std::string& program, const std::vector<std::string>& args,
                     const std::string& keys = "",
                     const std::string& node_dir = "PCB/NODE1") const {
    ProcessOptions o;
    o.cwd = c(node_dir);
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
    std::filesystem::remove(c(type_.drop));
  }

  // DOS paths of the BBS stand-in's command line.
  std::string bbs_line() const {
    std::string drop = replace_all(type_.drop, "/", "\\");
    return "C:\\RIG\\BBS C:\\RIG\\DROP.TPL C:\\" + drop + " C:\\PCB\\NODE1\\DOOR.BAT";
  }

  void write_autoexec(const std::vector<std::string>& lines) const {
    write_file(c("AUTOEXEC.BAT"), crlf_lines(lines));
  }

  DosemuOptions options() const {
    DosemuOptions o;
    o.drive_c = drive_;
    o.unix_exec = {mira_in()};
    o.env = program_env();
    o.env["PATH"] = bin_ + ":/usr/bin:/bin";
    return o;
  }

  // The options with the caller's line as mirabend's COM1 and COM2 (the
  // emulator itself has no COM port).
  DosemuOptions options_with_line(const std::string& device) const {
    DosemuOptions o = options();
    for (const char* com : {"MIRA_COM1", "MIRA_COM2"}) o.env[com] = device;
    return o;
  }

  // The call that the BBS stand-in, DOOR.BAT and the door stand-in make,
  // made straight on the host, with the caller on `line`.
  void call_on_host(CallerPty& line) {
    std::filesystem::copy_file(c("RIG/DROP.TPL"), c(type_.drop),
                               std::filesystem::copy_options::overwrite_existing);
    for (const char* ext : {".GO", ".RET", ".ERR"}) std::filesystem::remove(flag(ext));
    RunningBridge bridge = start_host(
        "mirabend", {kConfig, "CTS"},
        {{"MIRA_COM1", line.slave_path}, {"MIRA_COM2", line.slave_path}, {"MIRA_CONSOLE", "none"}});
    Received caller;
    caller.fd = line.master;
    EXPECT_TRUE(wait_for(caller, "Do you want Graphics? ", bridge, 30000)) << caller.bytes;
    put(line.master, "Y\r");
    finish(bridge, &caller);
    ASSERT_TRUE(path_exists(flag(".GO"))) << bridge.console.bytes;
    // The door stand-in's changes.
    std::string sys = read_file(c("PCB/NODE1/PCBOARD.SYS"));
    const int record = get16(sys, kSysRecord);
    put16(sys, kSysMinutes, get16(sys, kSysMinutes) - 7);
    write_file(c("PCB/NODE1/PCBOARD.SYS"), sys);
    std::string users = read_file(c("PCB/USERS"));
    const std::size_t at = static_cast<std::size_t>(record - 1) * kUsersRecord;
    put16(users, at + kFilesUp, get16(users, at + kFilesUp) + 1);
    put16(users, at + kFilesDown, get16(users, at + kFilesDown) + 3);
    users.at(at + kPageLength) = 20;
    write_file(c("PCB/USERS"), users);
    const ProcessResult r = host("miraback", {kConfig});
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  }

  // The board's files by their upper-case names (a file DOS creates on the
  // emulator's drive has a lower-case name on the host), without the
  // stand-ins and the batch files.
  std::map<std::string, std::string> board_files() const {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(drive_)) {
      if (!e.is_regular_file()) continue;
      std::string name = std::filesystem::relative(e.path(), drive_).string();
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (name.starts_with("RIG/") || name.starts_with("PROD/") || name.ends_with(".BAT")) continue;
      out[name] = read_file(e.path());
    }
    return out;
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

}  // namespace mira::testing
