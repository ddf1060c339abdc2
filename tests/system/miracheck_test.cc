// miracheck as a process on the sample boards: a board as mirasample and
// miraconv leave it checks clean; each broken set-up is reported with its
// mend and status 1; and the check changes no file and takes no lock, even
// while another process holds locks on every file of the board.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "tests/support/line_pair.h"
#include "tests/system/system_helpers.h"

namespace mira {
namespace {

namespace fs = std::filesystem;
using mira::testing::ProcessOptions;
using mira::testing::ProcessResult;
using mira::testing::read_file;
using mira::testing::run_process;
using mira::testing::TempDir;
using mira::testing::write_file;

// A pseudo-terminal, the caller's line of a remote call.
class Pty {
 public:
  Pty() : line_(testing::open_pseudo_terminal(false)) {}
  // The master side stays open as long as the object lives, so that the slave path still leads to
  // a working terminal when a child opens it.
  ~Pty() { ::close(line_.master); }
  const std::string& slave() const { return line_.slave_path; }

 private:
  testing::PseudoTerminal line_;
};

// The sample boards, converted: what a sysop has after mirasample and the
// first miraconv.
class CheckBoards : public ::testing::Test {
 protected:
  // Converts with node 1's configuration only; the boards' files are shared by both nodes. The
  // converter's last progress message is checked because its exit status says little: miraconv can
  // also end with 0 after a configuration error. A failed ASSERT here keeps the test body from
  // running.
  void SetUp() override {
    ASSERT_EQ(0, run_process(testing::program_path("mirasample"), {tmp_.file("b")}).exit_code);
    for (const char* board : {"opus110", "max100", "max102", "rbbs172"}) {
      const ProcessResult r = run(testing::program_path("miraconv"), board, 1, {});
      ASSERT_NE(std::string::npos, r.out.find("Now converting record number 12")) << r.out;
    }
  }

  // The host directory that stands for drive C: of one board; run() maps it through MIRA_DRIVE_C.
  std::string dir(const std::string& board) const { return tmp_.file("b/" + board); }

  // Runs a program as a node of the board would. For max102 and node 2 the current directory is
  // b/max102/PCB/NODE2 and the first argument is -cC:\PCB\MIRABE2.CFG, with the extra words after
  // it. The options come by value, so the caller's copy is not changed.
  ProcessResult run(const std::string& program, const std::string& board, int node,
                    std::vector<std::string> extra, ProcessOptions o = {}) const {
    o.cwd = dir(board) + "/PCB/NODE" + std::to_string(node);
    o.env["MIRA_DRIVE_C"] = dir(board);
    o.env["MIRA_DEFAULT_DRIVE"] = "C";
    // emplace keeps a value that is already there, so a case can set its own MIRA_COM2; the
    // assignments above replace whatever the caller gave.
    o.env.emplace("MIRA_COM1", line_.slave());
    o.env.emplace("MIRA_COM2", line_.slave());
    // Drive D: must be unmapped even if the tester's environment maps it, since the unmapped drive
    // case relies on that. The assignment replaces a list passed in by the caller.
    o.unset_env = {"MIRA_CONSOLE", "MIRA_DRIVE_D"};
    std::vector<std::string> args = {"-cC:\\PCB\\MIRABE" + std::to_string(node) + ".CFG"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_process(program, args, o);
  }

  ProcessResult check(const std::string& board, int node = 1, std::vector<std::string> extra = {},
                      ProcessOptions o = {}) const {
    return run(testing::program_path("miracheck"), board, node, std::move(extra), std::move(o));
  }

  // Every regular file of a board and its bytes.
  std::map<std::string, std::string> files(const std::string& board) const {
    // Keys are relative to the board, so two snapshots compare directly: a changed byte, a new
    // file or a lost one makes them differ. Modes and times are not recorded.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir(board)))
      if (e.is_regular_file())
        out[fs::relative(e.path(), dir(board)).string()] = read_file(e.path().string());
    return out;
  }

  // GoogleTest builds a new fixture for each test, so the boards that one test damages are not
  // seen by the next.
  TempDir tmp_;
  Pty line_;
};

TEST_F(CheckBoards, SampleBoardsCheckClean) {
  for (const char* board : {"opus110", "max100", "max102", "rbbs172"}) {
    for (const int node : {1, 2}) {  // a local call on node 1, a remote one on node 2
      SCOPED_TRACE(std::string(board) + " node " + std::to_string(node));
      const ProcessResult r = check(board, node);
      EXPECT_EQ(0, r.exit_code) << r.out << r.err;
      EXPECT_NE(std::string::npos, r.out.find("miracheck: 0 failures, 0 warnings")) << r.out;
      EXPECT_NE(std::string::npos, r.out.find("BBS user file 12 records, users file 12 records, "
                                              "index 12 entries"))
          << r.out;
      const ProcessResult j = check(board, node, {"--json"});
      EXPECT_EQ(0, j.exit_code);
      // The values come back in the order of the paths asked for and as JSON text: a string keeps
      // its quotes, so the node tag for node 2 of max102 is compared with "02" including the
      // quotes, while rbbs172 has "(none)".
      const auto v = testing::json_values(j.out, {"summary/status", "summary/failures",
                                                  "values/node tag/value", "users/bbs_records"});
      EXPECT_EQ("0", v[0]);
      EXPECT_EQ("0", v[1]);
      EXPECT_EQ(
          std::string(board) == "rbbs172" ? "\"(none)\"" : "\"0" + std::to_string(node) + "\"",
          v[2]);
      EXPECT_EQ("12", v[3]);
    }
  }
}

TEST_F(CheckBoards, EachBrokenSetUpIsReportedWithItsMend) {
  const std::string board = "max102";
  const std::string pcb = dir(board) + "/PCB";
  const std::string dat = pcb + "/NODE1/PCBOARD.DAT";
  auto dat_lines = [&] {
    std::vector<std::string> lines;
    std::string text = read_file(dat), line;
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t end = text.find("\r\n", pos);
      lines.push_back(text.substr(pos, end - pos));
      pos = end + 2;
    }
    return lines;
  };
  auto write_dat = [&](const std::vector<std::string>& lines) {
    write_file(dat, testing::crlf_lines(lines));
  };
  struct Case {
    const char* name;
    // Called after the board is restored and before the check; it may damage files, change the
    // child's options or choose another node. The table's lambdas hold references to this test's
    // locals and touch no file while the table is built.
    std::function<void(ProcessOptions&, int& node)> fault;
    const char* report;  // in the problem's text
    // A string and not a literal pointer, because one case puts the temporary directory's path
    // into it.
    std::string mend;
  };
  const std::vector<Case> cases = {
      {"unmapped drive",
       [&](ProcessOptions&, int&) {
         auto l = dat_lines();
         l[31] = "D:\\PCB\\PWRD";
         write_dat(l);
       },
       "is on drive D:, which no variable maps", "set MIRA_DRIVE_D="},
      {"missing PWRD", [&](ProcessOptions&, int&) { fs::remove(pcb + "/PWRD"); },
       "PWRD C:\\PCB\\PWRD is missing", "write PWRD"},
      {"PWRD without a level in use",
       [&](ProcessOptions&, int&) {
         // NORMAL: Maximus privilege 2, security level 22, Ann Archer's.
         std::string pwrd = read_file(pcb + "/PWRD");
         const std::size_t at = pwrd.find("NORMAL,");
         // Removes the entry with its line end. If it began at 40 and its CR stood at 70, the
         // count would be 70 + 2 - 40 = 32, bytes 40 to 71, and the next entry would close up
         // without a blank line.
         pwrd.erase(at, pwrd.find("\r\n", at) + 2 - at);
         write_file(pcb + "/PWRD", pwrd);
       },
       "no entry for security level 22, which 5 callers have (ANN ARCHER",
       "add a line for level 22 to PWRD"},
      {"PCBOARD.DAT of 80 lines",
       [&](ProcessOptions&, int&) {
         auto l = dat_lines();
         l.resize(80);
         write_dat(l);
       },
       "PCBOARD.DAT has 80 lines and lacks line 90, 91", "with all its lines"},
      {"COM device that cannot be opened",
       [&](ProcessOptions& o, int& node) {
         node = 2;  // the drop file's call is remote, on COM2
         // Survives run() because the COM variables are put in with emplace there.
         o.env["MIRA_COM2"] = pcb + "/no-such-tty";
       },
       "no-such-tty missing: the drop file's remote call fails with error 68", "set MIRA_COM2 to"},
      {"users file older than the BBS user file's deletions",
       [&](ProcessOptions&, int&) {
         // The BBS deletes user 2 (Ann Archer); the users file is as it was.
         std::string users = read_file(dir(board) + "/BBS/USER.BBS");
         // Records here are 180 bytes long, so user 2 takes bytes 180 to 359. Cutting them out
         // moves the later users up and leaves 11 of 12 records.
         users.erase(180, 180);
         write_file(dir(board) + "/BBS/USER.BBS", users);
       },
       "the users file has 12 records, the BBS user file 11", "UPDT with no node in the door"},
      {"two BBS users of one name",
       [&](ProcessOptions&, int&) {
         // User 3 takes the name of user 2: the bridge finds user 2 for both.
         std::string users = read_file(dir(board) + "/BBS/USER.BBS");
         // User 3's record begins at 2 * 180 = 360. Its first 36 bytes are overwritten with as
         // many from user 2's, so the file keeps its length and the record count stays right.
         users.replace(360, 36, users.substr(180, 36));
         write_file(dir(board) + "/BBS/USER.BBS", users);
       },
       "BBS user 3 ANN ARCHER has the name of BBS user 2", "rename or delete one of them"},
      {"drop file the BBS names otherwise",
       [&](ProcessOptions&, int&) {
         // Multi-node operation off: Maximus's drop file is LASTUSER.BBS.
         auto l = dat_lines();
         l[89] = " 0";
         write_dat(l);
       },
       "drop file C:\\BBS\\lastuser.bbs is missing",
       "the BBS directory holds LASTUS01.BBS, LASTUS02.BBS: Maximus names LASTUSER with "
       "multi-node operation off"},
      {"two files differing only in case",
       [&](ProcessOptions&, int&) {
         // After these two steps neither file is spelled PWRD exactly, so the configured name has
         // two candidates and no exact match. This needs a file system that tells case apart.
         fs::rename(pcb + "/PWRD", pcb + "/Pwrd");
         write_file(pcb + "/pwrd", read_file(pcb + "/Pwrd"));
       },
       "differ only in case", "remove or rename all but one of them"},
      {"read-only work directory",
       [&](ProcessOptions& o, int&) {
         ::chmod((pcb + "/NODE1").c_str(), 0555);
         o.obey_file_modes = true;
       },
       "work directory C:\\PCB\\NODE1 is not writable by this user", "give the user"},
      // One cause for all 26: one line, not one per letter.
      {"read-only index files",
       [&](ProcessOptions& o, int&) {
         // These modes need no reset after the case: deleting a file depends on its directory's
         // mode, and PCB stays writable.
         for (char letter = 'A'; letter <= 'Z'; ++letter)
           ::chmod((pcb + "/PCBNDX." + letter).c_str(), 0444);
         o.obey_file_modes = true;
       },
       "index files C:\\PCB\\PCBNDX.A .. PCBNDX.Z (all 26) cannot be written by this user",
       "write access to " + pcb + "/PCBNDX.?"},
      {"drop file cut short",
       [&](ProcessOptions&, int&) { fs::resize_file(dir(board) + "/BBS/LASTUS01.BBS", 100); },
       "is shorter than one record", "a BBS stopped while writing it, or a full disk"},
  };
  // Taken once, before any fault, as a sibling of the boards; every case starts from this copy, so
  // faults do not add up.
  fs::copy(dir(board), dir("pristine"), fs::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    // The two cases that depend on file modes prove nothing for a root that keeps its
    // capabilities, so they are passed over and the rest still run. They are picked by name: a
    // case renamed in the table must be renamed here too.
    if ((name == "read-only work directory" || name == "read-only index files") &&
        !testing::file_modes_bind_the_child())
      continue;
    // The converted board as it was, for each case.
    fs::remove_all(dir(board));
    // The old tree has to be gone first: without an overwrite option the copy fails on files that
    // exist, and leftovers such as the lower-case pwrd would spoil the next case.
    fs::copy(dir("pristine"), dir(board), fs::copy_options::recursive);
    ProcessOptions o;
    int node = 1;
    c.fault(o, node);
    // The chmod after the check gives NODE1 its write permission back; without it an ordinary user
    // could not delete the files inside when the board is next removed.
    const ProcessResult r = check(board, node, {}, o);
    ::chmod((pcb + "/NODE1").c_str(), 0755);
    EXPECT_EQ(1, r.exit_code) << r.out << r.err;
    // The mend is searched for from this position on, so advice printed earlier for another
    // problem does not count. If the report is missing, the searches that start at npos fail as
    // well.
    const std::size_t at = r.out.find(c.report);
    EXPECT_NE(std::string::npos, at) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("mend: ", at)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.mend, at)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("something would fail")) << r.out;
    // The summary line names PCBNDX.A and PCBNDX.Z; a mention of PCBNDX.B would mean that the
    // letters are listed one by one.
    if (name == "read-only index files") {
      EXPECT_EQ(std::string::npos, r.out.find("PCBNDX.B")) << r.out;
    }
  }
}

TEST_F(CheckBoards, ChangesNothingAndTakesNoLockWhileAnotherProgramHoldsLocks) {
  const std::string board = "opus110";
  // Read before the locks are taken, to be compared with the board's files at the end.
  const std::map<std::string, std::string> before = files(board);
  // Another program holds a lock on the sharing byte of every file of the
  // board (as an exclusive open does) and the records the bridge locks: any
  // lock the check tried to take would meet them.
  std::vector<int> held;
  auto lock = [&](const std::string& relative, off_t start, off_t length) {
    // A write lock needs a descriptor open for writing. O_CLOEXEC keeps the child from inheriting
    // the open file descriptions that own the locks.
    const int fd = ::open((dir(board) + "/" + relative).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << relative;
    // Zeroed as a whole because l_pid must be 0 for the F_OFD_ commands.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    // The lock belongs to the open file description, not to the process, so a second descriptor on
    // the same file, as for USERS below, neither shares nor drops it. F_OFD_SETLK fails at once
    // instead of waiting.
    ASSERT_EQ(0, ::fcntl(fd, F_OFD_SETLK, &fl)) << relative;
    held.push_back(fd);
  };
  // One byte at offset 2^62, far past the end of the data; a lock may lie beyond the end of a file
  // and does not make it grow.
  for (const auto& [name, bytes] : before) lock(name, static_cast<off_t>(1) << 62, 1);
  lock("BBS/LASTUS01.DAT", 0, 1083);
  lock("PCB/USERNET.DAT", 0, 53);
  // Record 2 of 400-byte records: it starts at (2 - 1) * 400 = 400 and ends at 799. The two locks
  // above start at 0 and cover record 1 of their files.
  lock("PCB/USERS", 400, 400);

  const ProcessResult r = check(board, 1, {"MULTI"});
  // Closing the descriptors gives up the locks, which must hold until the check has ended.
  for (const int fd : held) ::close(fd);
  // Locks held by others are reported below but do not count as failures, so the status stays 0.
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("cannot be read")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("users file 12 records, index 12 entries")) << r.out;
  for (const char* report :
       {"drop file C:\\BBS\\lastus01.dat: record 1 is locked by another program",
        "node status file C:\\PCB\\USERNET.DAT: record 1 is locked by another program",
        "users file C:\\PCB\\USERS: record 2 is locked by another program",
        "PWRD C:\\PCB\\PWRD: open exclusively by another program"})
    EXPECT_NE(std::string::npos, r.out.find(report)) << report << "\n" << r.out;
  // Equal maps show that the check altered no contents and neither created nor removed a file.
  EXPECT_EQ(before, files(board));
}

TEST(Miracheck, UsageErrorsAndTheGnuOptions) {
  const std::string program = testing::program_path("miracheck");
  const ProcessResult none = run_process(program, {"MULTI"});
  EXPECT_EQ(2, none.exit_code);
  EXPECT_NE(std::string::npos, none.err.find("-c")) << none.err;
  // A -c is given here, so it is the unknown option that is refused and not a missing
  // configuration.
  EXPECT_EQ(2, run_process(program, {"--frobnicate", "-cX.CFG"}).exit_code);
  const ProcessResult help = run_process(program, {"--help"});
  EXPECT_EQ(0, help.exit_code);
  EXPECT_EQ(0u, help.out.rfind("Usage: miracheck", 0));
  EXPECT_EQ("miracheck (mira) 1.3\n", run_process(program, {"--version"}).out);
  // A configuration file that is not there is a failure, not a usage error.
  TempDir tmp;
  ProcessOptions o;
  o.cwd = tmp.path();
  // The name has no drive or directory and the current directory is empty, so the file cannot be
  // found. The message is looked for on standard output, where the report goes, while the usage
  // error above was on standard error.
  const ProcessResult missing = run_process(program, {"-cNONE.CFG"}, o);
  EXPECT_EQ(1, missing.exit_code);
  EXPECT_NE(std::string::npos, missing.out.find("configuration file NONE.CFG is missing"))
      << missing.out;
}

}  // namespace
}  // namespace mira
