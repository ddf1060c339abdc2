// mirasample as a process: the boards it writes from the bundled data, the
// drive mapping it hands out, and its refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/system/system_helpers.h"

namespace mira {
namespace {

namespace fs = std::filesystem;
using mira::testing::ProcessResult;
using mira::testing::run_process;
using mira::testing::TempDir;

// Runs the mirasample program as a child process and compares its exit code, its output and the
// files it leaves with fixed expectations. The cases work in temporary directories of their own,
// start the program through one helper and list a board's tree as a set of relative paths, so a
// missing file and a surplus one both fail. Between them they cover a full run over four board
// types, a one-node board that is then handed to mirabend, the guard on a board directory already
// in use, a fault in the data, and the command line's messages.
ProcessResult sample(const std::vector<std::string>& args) {
  return run_process(mira::testing::program_path("mirasample"), args);
}

// Paths are taken relative to dir, so the sets compare equal wherever the temporary directory
// lies. Directories are not listed, and a dir that does not exist makes the iterator throw.
std::set<std::string> files_below(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), dir).string());
  return out;
}

TEST(Mirasample, WritesABoardForEachBbsTypeWithItsDriveMapping) {
  TempDir tmp;
  const std::string out = tmp.file("boards");
  const ProcessResult r = sample({out});
  // Fatal on purpose: the checks below open and measure the files of this run.
  ASSERT_EQ(0, r.exit_code) << r.err;

  std::set<std::string> expected;
  // Adds one board's names: the .env file beside the directory, the type's own files under BBS,
  // and the same six PCB files for each type. For opus110 that is 1 + 3 + 6 = 10 names.
  const auto board = [&](const std::string& dir, std::vector<std::string> bbs_files) {
    expected.insert(dir + ".env");
    for (const std::string& f : bbs_files) expected.insert(dir + "/BBS/" + f);
    for (const char* f : {"PCB/PWRD", "PCB/USERNET.DAT", "PCB/MIRABE1.CFG", "PCB/MIRABE2.CFG",
                          "PCB/NODE1/PCBOARD.DAT", "PCB/NODE2/PCBOARD.DAT"})
      expected.insert(dir + "/" + f);
  };
  board("opus110", {"USER.DAT", "LASTUS01.DAT", "LASTUS02.DAT"});
  board("max100", {"USER.BBS", "LASTUS01.BBS", "LASTUS02.BBS"});
  board("max102", {"USER.BBS", "LASTUS01.BBS", "LASTUS02.BBS"});
  board("rbbs172", {"USERS", "DORINFO1.DEF", "DORINFO2.DEF"});
  EXPECT_EQ(expected, files_below(out));

  for (const char* dir : {"opus110", "max100", "max102", "rbbs172"}) {
    SCOPED_TRACE(dir);
    const std::string drive = out + "/" + dir;
    EXPECT_NE(std::string::npos, r.out.find("MIRA_DRIVE_C='" + drive + "'\n"));
    const std::string env = mira::testing::read_file(out + "/" + dir + ".env");
    // The leading newline demands that the assignment starts a line, and not the first one. On
    // standard output the mapping may open the text, so the search above goes without it.
    EXPECT_NE(std::string::npos, env.find("\nMIRA_DRIVE_C='" + drive + "'\n"));
    EXPECT_NE(std::string::npos, env.find("\nexport MIRA_DRIVE_C MIRA_DEFAULT_DRIVE\n"));
  }
  // Twelve users of the bundled data, in record order.
  EXPECT_EQ(12u * 1024, fs::file_size(out + "/opus110/BBS/USER.DAT"));
  // Record count times record length: 12 * 180 = 2160 bytes. A user added to the bundled data
  // changes the 12 here and in the --force test.
  EXPECT_EQ(12u * 180, fs::file_size(out + "/max100/BBS/USER.BBS"));
  EXPECT_EQ(12u * 128, fs::file_size(out + "/rbbs172/BBS/USERS"));
  EXPECT_EQ(1083u, fs::file_size(out + "/opus110/BBS/LASTUS02.DAT"));

  // The same data gives the same boards.
  const ProcessResult again = sample({tmp.file("again")});
  ASSERT_EQ(0, again.exit_code) << again.err;
  for (const std::string& f : expected) {
    if (f.find(".env") != std::string::npos) continue;  // names the board's own directory
    EXPECT_EQ(mira::testing::read_file(out + "/" + f),
              mira::testing::read_file(tmp.file("again") + "/" + f))
        << f;
  }
}

// A board of one node is a single-node board: line 90 " 0", and the drop
// file the bridge looks for there (Maximus: LASTUSER.BBS).
TEST(Mirasample, ASingleNodeBoardHasTheDropFileTheBridgeReads) {
  TempDir tmp;
  const std::string src = mira::testing::source_dir() + "/samples/";
  for (const char* f : {"levels.txt", "users.txt"}) fs::copy_file(src + f, tmp.file(f));
  // A single line makes a single node. --data replaces the whole sample directory, so the levels
  // and users files had to be copied in beside it.
  mira::testing::write_file(tmp.file("nodes.txt"), "1 | 2 | 0 | 1 | 45 | 0\n");
  const std::string out = tmp.file("out");
  ASSERT_EQ(0, sample({"--data", tmp.path(), "--board", "max102", out}).exit_code);
  EXPECT_EQ((std::set<std::string>{"USER.BBS", "LASTUSER.BBS"}), files_below(out + "/max102/BBS"));
  const std::string dat = mira::testing::read_file(out + "/max102/PCB/NODE1/PCBOARD.DAT");
  std::size_t at = 0;
  for (int line = 1; line < 90; ++line) at = dat.find("\r\n", at) + 2;
  EXPECT_EQ(" 0\r\n 1\r\n", dat.substr(at, 8));  // lines 90 and 91

  mira::testing::ProcessOptions options;
  // The bridge starts in the node's directory, while drive C is the board's root, so
  // C:\PCB\MIRABE1.CFG is the file mirasample wrote under max102/PCB.
  options.cwd = out + "/max102/PCB/NODE1";
  options.env = {{"MIRA_DRIVE_C", out + "/max102"}, {"MIRA_FAKE_NOW", "1994-03-07 21:05:09"}};
  options.input = "Y\r";
  const ProcessResult r =
      run_process(mira::testing::program_path("mirabend"), {"-cC:\\PCB\\MIRABE1.CFG"}, options);
  EXPECT_EQ(std::string::npos, r.out.find(".bbs' not found.")) << r.out;
  EXPECT_TRUE(mira::testing::path_exists(options.cwd + "/MIRABEER.RET")) << r.out;
}

TEST(Mirasample, KeepsOutOfBoardsThatAreNotEmptyUnlessForced) {
  TempDir tmp;
  ASSERT_EQ(0, sample({"--board", "rbbs172", tmp.path()}).exit_code);
  EXPECT_EQ((std::set<std::string>{"rbbs172.env", "rbbs172/BBS/USERS", "rbbs172/BBS/DORINFO1.DEF",
                                   "rbbs172/BBS/DORINFO2.DEF", "rbbs172/PCB/PWRD",
                                   "rbbs172/PCB/USERNET.DAT", "rbbs172/PCB/MIRABE1.CFG",
                                   "rbbs172/PCB/MIRABE2.CFG", "rbbs172/PCB/NODE1/PCBOARD.DAT",
                                   "rbbs172/PCB/NODE2/PCBOARD.DAT"}),
            files_below(tmp.path()));
  // Text no sample run would write, so the checks can tell whether the refused run left the file
  // alone and whether the forced one replaced it.
  mira::testing::write_file(tmp.file("rbbs172/BBS/USERS"), "the sysop's own users");

  ProcessResult r = sample({"--board", "rbbs172", tmp.path()});
  EXPECT_EQ(1, r.exit_code);
  EXPECT_EQ("mirasample: " + tmp.path() +
                "/rbbs172 is not empty; give --force to write the sample files into it\n",
            r.err);
  EXPECT_EQ("the sysop's own users", mira::testing::read_file(tmp.file("rbbs172/BBS/USERS")));

  r = sample({"--force", "--board", "rbbs172", tmp.path()});
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(12u * 128, fs::file_size(tmp.file("rbbs172/BBS/USERS")));
}

TEST(Mirasample, ReportsFaultsInTheSampleData) {
  TempDir tmp;
  const std::string src = mira::testing::source_dir() + "/samples/";
  for (const char* f : {"levels.txt", "nodes.txt"}) fs::copy_file(src + f, tmp.file(f));
  // The heading line is skipped as a comment but still counted, which is why the fault is expected
  // at users.txt:2.
  mira::testing::write_file(tmp.file("users.txt"),
                            "# name | city\nAnn | Rome | PW | 555 | NOBODY | 1 | 2 | 3 | 4 | 5 | "
                            "23 | 0 | 0 | 930612\n");
  const ProcessResult r = sample({"--data", tmp.path(), tmp.file("out")});
  EXPECT_EQ(1, r.exit_code);
  EXPECT_EQ("mirasample: users.txt:2: level 'NOBODY' is not in levels.txt\n", r.err);
  // The fault has to surface before this board's directory is made.
  EXPECT_FALSE(mira::testing::path_exists(tmp.file("out/opus110")));
}

TEST(Mirasample, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out_start, err;
  };
  // Usage errors exit with 2; the failed runs in the tests above exit with 1.
  const Case kCases[] = {
      {{"--help"}, 0, "Usage: mirasample", ""},
      {{"--version"}, 0, "mirasample (mira) " MIRA_VERSION "\n", ""},
      {{}, 2, "", "mirasample: name the output directory\nTry 'mirasample --help'.\n"},
      {{"--board", "wildcat", "x"},
       2,
       "",
       "mirasample: unknown board 'wildcat'\nTry 'mirasample --help'.\n"},
      {{"--data"}, 2, "", "mirasample: --data needs a value\nTry 'mirasample --help'.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.err);
    const ProcessResult r = sample(c.args);
    EXPECT_EQ(c.exit_code, r.exit_code);
    // Position 0 means "starts with". An empty out_start is found at 0 in any output, so the error
    // rows put no condition on standard output, while err must match in full.
    EXPECT_EQ(0u, r.out.find(c.out_start)) << r.out;
    EXPECT_EQ(c.err, r.err);
  }
}

}  // namespace
}  // namespace mira
