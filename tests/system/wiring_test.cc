// The wiring examples of contrib/ as processes: mira-door.sh runs a call on
// every sample board and with every node tag the bridge forms, and each
// UNIX line of DOOR.BAT and EVENT.BAT goes through /bin/sh -c as dosemu2's
// UNIX command runs it.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/line_pair.h"
#include "tests/system/system_helpers.h"

namespace mira {
namespace {

namespace fs = std::filesystem;
using mira::testing::path_exists;
using mira::testing::ProcessOptions;
using mira::testing::ProcessResult;
using mira::testing::read_file;
using mira::testing::run_process;
using mira::testing::TempDir;
using mira::testing::write_file;

std::string contrib(const std::string& name) {
  return mira::testing::source_dir() + "/contrib/" + name;
}

// A text file's lines without their CR LF ends.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// The sample boards, converted once, and a stand-in for dosemu2 on PATH that
// notes its command line and runs the door stand-in in the node's directory.
class Wiring : public ::testing::Test {
 public:  // the cases' set-up routines call the helpers
  void SetUp() override {
    ProcessResult r = run_process(mira::testing::program_path("mirasample"), {boards()});
    ASSERT_EQ(0, r.exit_code) << r.err;
    fs::create_directories(dir_.file("fake"));
    write_file(dir_.file("fake/dosemu"),
               "#!/bin/sh\n"
               "echo \"$*\" >DOSEMU.RAN\n"
               "exec mira-door-standin '.\\PCBOARD.DAT'\n");
    fs::permissions(dir_.file("fake/dosemu"), fs::perms::owner_all);
  }

  std::string boards() const { return dir_.file("boards"); }
  std::string board(const std::string& name) const { return boards() + "/" + name; }
  std::map<std::string, std::string> env(const std::string& name) const {
    return {{"MIRA_DRIVE_C", board(name)},
            {"MIRA_DEFAULT_DRIVE", "C"},
            {"PATH", path_.empty() ? dir_.file("fake") + ":" + MIRA_TEST_BIN_DIR + ":/usr/bin:/bin"
                                   : path_}};
  }
  void convert(const std::string& name) {
    ProcessOptions options;
    options.cwd = board(name) + "/PCB/NODE1";
    options.env = env(name);
    const ProcessResult r =
        run_process(mira::testing::program_path("miraconv"), {"-cC:\\PCB\\MIRABE1.CFG"}, options);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
  }
  // Replaces line `number` (from 1) of a CR LF text file.
  static void set_line(const std::string& path, int number, const std::string& text) {
    std::vector<std::string> lines = lines_of(read_file(path));
    lines.at(number - 1) = text;
    write_file(path, mira::testing::crlf_lines(lines));
  }
  // Node 0 of a board: a copy of node 1 that PCBOARD.DAT line 91 calls 0.
  void add_node_zero(const std::string& name) {
    const std::string pcb = board(name) + "/PCB/";
    fs::copy(pcb + "NODE1", pcb + "NODE0");
    std::string cfg = read_file(pcb + "MIRABE1.CFG");
    replace_all(cfg, "NODE1", "NODE0");
    write_file(pcb + "MIRABE0.CFG", cfg);
    set_line(pcb + "NODE0/PCBOARD.DAT", 91, " 0");
  }
  void copy_bbs_file(const std::string& name, const std::string& from, const std::string& to) {
    fs::copy_file(board(name) + "/BBS/" + from, board(name) + "/BBS/" + to);
  }

  TempDir dir_;
  std::string path_;  // PATH of the runs; empty: the fake dosemu and the built programs
};

TEST_F(Wiring, DoorScriptRunsTheDoorAndMirabackForEveryNodeTag) {
  struct Case {
    const char* board;
    int node;
    const char* flag;  // the flag file the bridge leaves
    void (*prepare)(Wiring&);
  };
  const Case cases[] = {
      {"opus110", 1, "MIRABE01.GO", nullptr},
      {"max100", 1, "MIRABE01.GO", nullptr},
      {"max102", 1, "MIRABE01.GO", nullptr},
      {"rbbs172", 1, "MIRABE.GO", nullptr},
      // OPUS node 0 reads LASTUSER.DAT; its tag is ER.
      {"opus110", 0, "MIRABEER.GO",
       [](Wiring& w) {
         w.add_node_zero("opus110");
         w.copy_bbs_file("opus110", "LASTUS01.DAT", "LASTUSER.DAT");
       }},
      // Maximus without multi-node operation: ER whatever the node number;
      // miraback still names the LASTUS file by the node number.
      {"max102", 1, "MIRABEER.GO",
       [](Wiring& w) {
         w.set_line(w.board("max102") + "/PCB/NODE1/PCBOARD.DAT", 90, "0");
         w.copy_bbs_file("max102", "LASTUS01.BBS", "LASTUSER.BBS");
       }},
      // Maximus node 0 in multi-node operation: the tag stays 00.
      {"max100", 0, "MIRABE00.GO",
       [](Wiring& w) {
         w.add_node_zero("max100");
         w.copy_bbs_file("max100", "LASTUS01.BBS", "LASTUS00.BBS");
         w.copy_bbs_file("max100", "LASTUS01.BBS", "LASTUSER.BBS");
       }},
  };
  for (const char* name : {"opus110", "max100", "max102", "rbbs172"}) convert(name);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.board) + " node " + std::to_string(c.node) + " " + c.flag);
    if (c.prepare) c.prepare(*this);
    const std::string node_dir = board(c.board) + "/PCB/NODE" + std::to_string(c.node);
    // A flag file of an earlier call must not count.
    write_file(node_dir + "/MIRABE01.RET", "");
    ProcessOptions options;
    options.env = env(c.board);
    options.input = "Y\r";
    const ProcessResult r = run_process(contrib("mira-door.sh"), {std::to_string(c.node)}, options);
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_TRUE(path_exists(node_dir + "/" + c.flag)) << r.out << r.err;
    EXPECT_FALSE(path_exists(node_dir + "/MIRABE01.RET"));
    ASSERT_TRUE(path_exists(node_dir + "/DOSEMU.RAN")) << r.out << r.err;
    EXPECT_EQ("-t -f " + node_dir + "/DOSEMURC -E C:\\PROD\\PRODOOR\n",
              read_file(node_dir + "/DOSEMU.RAN"));
    EXPECT_NE(std::string::npos, r.out.find("door stand-in: ANN ARCHER downloaded"))
        << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("has updated the USER file")) << r.out << r.err;
    fs::remove(node_dir + "/DOSEMU.RAN");
  }
}

// Every way a call can fail to reach the door: the script says so on
// standard error, names what to look at, and exits non-zero unless the
// bridge put the reason in its activity log.
TEST_F(Wiring, DoorScriptSaysWhyNoDoorRan) {
  struct Case {
    const char* what;
    const char* board;
    void (*prepare)(Wiring&, const std::string& board_dir);
    bool obey_file_modes;
    int exit_code;
    const char* said;  // on standard error
  };
  const Case cases[] = {
      {"a bridge error in the log", "rbbs172",
       [](Wiring&, const std::string& b) { fs::remove(b + "/BBS/DORINFO1.DEF"); }, false, 0,
       "the door could not be opened; the reason is in {board}/PCB/NODE1/DALVIG1.LOG\n"},
      {"no configuration file", "max102",
       [](Wiring&, const std::string& b) { fs::remove(b + "/PCB/MIRABE1.CFG"); }, false, 1,
       "the door could not be opened: the configuration file C:\\PCB\\MIRABE1.CFG "
       "({board}/PCB/MIRABE1.CFG) is missing\n"},
      {"an error before the log", "max100",
       [](Wiring&, const std::string& b) { fs::remove(b + "/PCB/NODE1/PCBOARD.DAT"); }, false, 1,
       "the door could not be opened, before the bridge wrote its activity log"},
      {"mirabend is not there", "max102",
       [](Wiring& w, const std::string&) { w.path_ = "/usr/bin:/bin"; }, false, 1,
       "mirabend left no flag file in {board}/PCB/NODE1 (exit status 127)"},
      {"the node directory is not writable", "opus110",
       [](Wiring&, const std::string& b) {
         fs::permissions(b + "/PCB/NODE1", fs::perms::owner_write | fs::perms::group_write,
                         fs::perm_options::remove);
       },
       true, 1, "mirabend left no flag file in {board}/PCB/NODE1 (exit status 0)"},
  };
  for (const char* name : {"opus110", "max100", "max102", "rbbs172"}) convert(name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.obey_file_modes && !mira::testing::file_modes_bind_the_child()) continue;
    path_.clear();
    c.prepare(*this, board(c.board));
    ProcessOptions options;
    options.env = env(c.board);
    options.input = "Y\r";
    options.obey_file_modes = c.obey_file_modes;
    const ProcessResult r = run_process(contrib("mira-door.sh"), {"1"}, options);
    EXPECT_EQ(c.exit_code, r.exit_code) << r.err;
    std::string said = c.said;
    replace_all(said, "{board}", board(c.board));
    EXPECT_NE(std::string::npos, r.err.find("node 1: " + said)) << r.err;
    if (c.exit_code != 0) {
      EXPECT_NE(std::string::npos, r.err.find("miracheck '-cC:\\PCB\\MIRABE1.CFG'\n")) << r.err;
    }
    EXPECT_FALSE(path_exists(board(c.board) + "/PCB/NODE1/DOSEMU.RAN"));
    EXPECT_EQ(std::string::npos, r.out.find("has updated the USER file"));
    fs::permissions(board(c.board) + "/PCB/NODE1", fs::perms::owner_all, fs::perm_options::add);
  }
}

// What the door script and the batch file's helper create is writable by
// the board's group whatever umask the BBS gave them.
TEST_F(Wiring, DoorScriptsCreateGroupWritableFiles) {
  convert("max102");
  const std::string node_dir = board("max102") + "/PCB/NODE1";
  const mode_t old_mask = ::umask(022);
  ProcessOptions options;
  options.env = env("max102");
  options.input = "Y\r";
  const ProcessResult r = run_process(contrib("mira-door.sh"), {"1"}, options);
  fs::remove(node_dir + "/MIRABE01.GO");
  const ProcessResult in =
      run_process(contrib("mira-in.sh"), {node_dir, "mirabend", "-cC:\\PCB\\MIRABE1.CFG"}, options);
  ::umask(old_mask);
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(0, in.exit_code) << in.err;
  for (const char* file : {"PCBOARD.SYS", "MIRABE01.GO"}) {
    SCOPED_TRACE(file);
    EXPECT_NE(fs::perms::none,
              fs::status(node_dir + "/" + file).permissions() & fs::perms::group_write);
  }
}

// The command line after UNIX, each UNIX line of a batch file.
std::vector<std::string> unix_lines(const std::string& batch) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(read_file(contrib(batch))))
    if (line.rfind("UNIX ", 0) == 0) out.push_back(line.substr(5));
  return out;
}

TEST_F(Wiring, BatchFileUnixLinesKeepTheirArgumentsThroughTheShell) {
  // In place of mira-in.sh: a script that writes each argument on a line.
  const std::string recorder = dir_.file("fake/record-args");
  write_file(recorder, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
  fs::permissions(recorder, fs::perms::owner_all);
  const std::map<std::string, std::vector<std::string>> expected = {
      {"DOOR.BAT",
       {"/srv/bbs/c/PCB/NODE1\nmirabend\n-cC:\\PCB\\MIRABE1.CFG\nCTS\n",
        "/srv/bbs/c/PCB/NODE1\nmiraback\n-cC:\\PCB\\MIRABE1.CFG\n"}},
      {"EVENT.BAT", {"/srv/bbs/c/PCB\nmiraconv\n-cC:\\PCB\\MIRABE1.CFG\nMID\n"}},
  };
  for (const auto& [batch, argument_lists] : expected) {
    SCOPED_TRACE(batch);
    std::vector<std::string> got;
    for (std::string line : unix_lines(batch)) {
      EXPECT_EQ(0u, line.rfind("/usr/local/bin/mira-in.sh ", 0)) << line;
      replace_all(line, "/usr/local/bin/mira-in.sh", recorder);
      const ProcessResult r = run_process("/bin/sh", {"-c", line});
      EXPECT_EQ(0, r.exit_code) << r.err;
      got.push_back(r.out);
    }
    EXPECT_EQ(argument_lists, got);
  }
}

// Runs a DOS batch file as DOS inside dosemu2 would, for the statements the
// door batch file uses: REM, ECHO, labels and GOTO, drive and CD, IF [NOT]
// EXIST with DOS's case-blind names and wildcards, DEL, UNIX (through
// /bin/sh -c, with mira-in.sh and the drive taken from the test) and any
// other line as a DOS program (the door: the stand-in runs in its place).
struct BatchRun {
  std::string shown;   // the ECHO lines
  std::string output;  // what the programs wrote
  std::vector<std::string> programs;
};

BatchRun run_batch(const std::string& file, const std::string& drive_c,
                   const ProcessOptions& options) {
  const std::vector<std::string> lines = lines_of(read_file(file));
  const auto upper = [](std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  };
  std::string cwd = drive_c;
  BatchRun out;
  const auto matches = [&](const std::string& pattern) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(cwd))
      if (::fnmatch(upper(pattern).c_str(), upper(entry.path().filename().string()).c_str(), 0) ==
          0)
        found.push_back(entry.path().string());
    return found;
  };
  const auto run_program = [&](const std::string& program, const std::vector<std::string>& args) {
    ProcessOptions o = options;
    o.cwd = cwd;
    const ProcessResult r = run_process(program, args, o);
    out.output += r.out + r.err;
  };
  std::function<std::size_t(std::string, std::size_t)> statement = [&](std::string line,
                                                                       std::size_t at) {
    const std::string word = upper(line.substr(0, line.find(' ')));
    const std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
    if (word.empty() || word == "REM" || word == "@ECHO" || word == "C:" || line[0] == ':')
      return at + 1;
    if (word == "ECHO") {
      out.shown += rest + "\n";
    } else if (word == "CD") {
      std::string dir = rest;
      std::replace(dir.begin(), dir.end(), '\\', '/');
      cwd = drive_c + dir;
      EXPECT_TRUE(fs::is_directory(cwd)) << line;
    } else if (word == "DEL") {
      for (const std::string& f : matches(rest)) fs::remove(f);
    } else if (word == "IF") {
      const bool negated = upper(rest).starts_with("NOT ");
      std::string cond = negated ? rest.substr(4) : rest;
      EXPECT_TRUE(upper(cond).starts_with("EXIST ")) << line;
      cond = cond.substr(6);
      const std::string name = cond.substr(0, cond.find(' '));
      if (matches(name).empty() == negated) return statement(cond.substr(name.size() + 1), at);
    } else if (word == "GOTO") {
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (upper(lines[i]) == ":" + upper(rest)) return i + 1;
      ADD_FAILURE() << "no label " << rest;
      return lines.size();
    } else if (word == "UNIX") {
      std::string command = rest;
      replace_all(command, "/usr/local/bin/mira-in.sh", contrib("mira-in.sh"));
      replace_all(command, "/srv/bbs/c", drive_c);
      run_program("/bin/sh", {"-c", command});
    } else {
      out.programs.push_back(line);
      run_program(mira::testing::program_path("mira-door-standin"), {".\\PCBOARD.DAT"});
    }
    return at + 1;
  };
  for (std::size_t at = 0; at < lines.size();) {
    std::string line = lines[at];
    line.erase(0, line.find_first_not_of(' '));
    at = statement(line, at);
  }
  return out;
}

// DOOR.BAT run on a sample board: the door and miraback after .GO only, and
// a message for every error flag the node's bridge can leave, stale flag
// files of an earlier call never counting.
TEST_F(Wiring, DoorBatchFileSendsEveryOutcomeItsWay) {
  struct Case {
    const char* what;
    const char* board;
    void (*prepare)(Wiring&, const std::string& board_dir);
    bool door;
    const char* shown;  // the batch file's ECHO lines
  };
  const Case cases[] = {
      {"a call into the door, old flag files about", "max102",
       [](Wiring&, const std::string& b) {
         for (const char* f : {"MIRABE.ERR", "MIRABE01.ERR", "MIRABE01.RET"})
           write_file(b + "/PCB/NODE1/" + f, "");
       },
       true, ""},
      {"the caller is not in the index", "max100",
       [](Wiring&, const std::string& b) { fs::remove(b + "/PCB/PCBNDX.A"); }, false, ""},
      {"a bridge error", "opus110",
       [](Wiring&, const std::string& b) { fs::remove(b + "/BBS/LASTUS01.DAT"); }, false,
       "The door could not be opened; the reason is in C:\\PCB\\NODE1\\DALVIG1.LOG\n"},
      {"no configuration file", "max102",
       [](Wiring&, const std::string& b) { fs::remove(b + "/PCB/MIRABE1.CFG"); }, false,
       "mirabend could not start: its command line or C:\\PCB\\MIRABE1.CFG (no log written).\n"
       "Check the node on the host: miracheck -cC:\\PCB\\MIRABE1.CFG\n"},
      {"mirabend did not run", "opus110", [](Wiring& w, const std::string&) { w.path_ = "/bin"; },
       false,
       "mirabend left no flag file in C:\\PCB\\NODE1: it did not run or cannot write there.\n"
       "Check the node on the host: miracheck -cC:\\PCB\\MIRABE1.CFG\n"},
  };
  for (const char* name : {"opus110", "max100", "max102"}) convert(name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    path_.clear();
    c.prepare(*this, board(c.board));
    // mira-in.sh gives the bridge a console of its own (MIRA_CONSOLE), as
    // dosemu2 owns the terminal: the sysop's screen and keyboard are a
    // pseudo-terminal here, with the answer typed ahead.
    const mira::testing::PseudoTerminal console = mira::testing::open_pseudo_terminal(true);
    ASSERT_EQ(2, ::write(console.master, "Y\r", 2));
    std::atomic<bool> done = false;
    std::string screen;
    std::thread drain([&] {
      char buf[4096];
      while (!done) {
        pollfd p{console.master, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::read(console.master, buf, sizeof buf);
        if (n <= 0) break;
        screen.append(buf, static_cast<std::size_t>(n));
      }
    });
    ProcessOptions options;
    options.env = env(c.board);
    options.env["MIRA_CONSOLE"] = console.slave_path;
    const BatchRun r = run_batch(contrib("DOOR.BAT"), board(c.board), options);
    done = true;
    drain.join();
    ::close(console.slave);
    ::close(console.master);
    EXPECT_EQ(c.door ? std::vector<std::string>{"C:\\PROD\\PRODOOR"} : std::vector<std::string>{},
              r.programs)
        << r.output;
    EXPECT_EQ(c.door, screen.find("has updated the USER file") != std::string::npos) << screen;
    EXPECT_EQ(c.shown, r.shown) << r.output;
  }
}

TEST_F(Wiring, EventBatchLineRunsTheMidnightConversion) {
  convert("max102");
  const std::vector<std::string> lines = unix_lines("EVENT.BAT");
  ASSERT_EQ(1u, lines.size());
  std::string line = lines[0];
  replace_all(line, "/usr/local/bin/mira-in.sh", contrib("mira-in.sh"));
  replace_all(line, "/srv/bbs/c", board("max102"));
  ProcessOptions options;
  options.env = env("max102");
  const ProcessResult r = run_process("/bin/sh", {"-c", line}, options);
  EXPECT_EQ(0, r.exit_code) << r.err;
  const std::string log = read_file(board("max102") + "/PCB/MIRACONV.LOG");
  EXPECT_NE(std::string::npos, log.find("Now converting record number 12")) << log;
  EXPECT_EQ(std::string::npos, log.find("not found")) << log;
}

}  // namespace
}  // namespace mira
