#include "platform/file_commit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/run_error.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

using testing::error_of;
using testing::path_exists;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The names in a directory other than the ones given.
std::vector<std::string> names_in(const TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    out.push_back(e.path().filename().string());
  // Directory iteration has no defined order; sorting lets the result be compared with a fixed
  // list.
  std::sort(out.begin(), out.end());
  return out;
}

// Runs `work` in a child that ends without cleaning up, as a killed run.
void in_stopped_child(const std::function<void()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // An exception must not leave the child, or it would unwind into a second copy of the test
    // runner. _exit also skips exit handlers and the flushing of output buffers inherited from the
    // parent.
    try {
      work();
    } catch (...) {
    }
    ::_exit(0);
  }
  // Waiting ensures that the child's descriptors, and the journal lock with them, are gone before
  // the parent recovers.
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Two targets replaced as one step: A and B in one directory, the journal
// beside them.
struct Group {
  TempDir dir;
  std::string journal = dir.file("USERS.MIRAJNL");
  Group() {
    write_file(dir.file("A"), "old a");
    write_file(dir.file("B"), "old b");
  }
  // The files the group's journal may name.
  std::function<std::vector<std::string>()> own() const {
    return [this] { return std::vector<std::string>{dir.file("A"), dir.file("B")}; };
  }
  void write_new(FileCommit& c) {
    add_replacements(c, {dir.file("A"), dir.file("B")}, 0);
    for (const char* s : {"new a", "new b"}) {
      ReplacedFile& f = c.files[static_cast<std::size_t>(s[4] - 'a')];
      ASSERT_EQ(5, ::pwrite(f.file.fd, s, 5, 0));
    }
  }
  std::string state() const { return read_file(dir.file("A")) + "|" + read_file(dir.file("B")); }
};

TEST(FileCommit, ReplacesEveryTargetAndLeavesNothingBeside) {
  Group g;
  FileCommit c;
  begin_commit(c, g.journal, "UPDT");
  g.write_new(c);
  EXPECT_EQ("old a|old b", g.state());  // nothing in place before the commit
  commit_files(c);
  EXPECT_EQ("new a|new b", g.state());
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), names_in(g.dir));
  EXPECT_EQ(Recovered::kNothing, recover_commit(g.journal, g.own()).what);
}

TEST(FileCommit, AFailedRunIsUndoneAtOnce) {
  Group g;
  FileCommit c;
  begin_commit(c, g.journal, "MID");
  g.write_new(c);
  // The journal is still held by this run, so the undo is done here without recover_commit.
  abandon_commit(c);
  EXPECT_EQ("old a|old b", g.state());
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), names_in(g.dir));
}

// A run stopped at each point: before the commit line it is undone, after it
// finished, however many renames it did.
TEST(FileCommit, TheNextRunFinishesOrUndoesAStoppedOne) {
  struct Case {
    const char* stop;  // MIRA_CRASH_AT, or "" for a stop before the commit
    Recovered what;
    const char* state;
  };
  for (const Case& k : {Case{"", Recovered::kUndone, "old a|old b"},
                        Case{"rename:0", Recovered::kFinished, "new a|new b"},
                        Case{"rename:1", Recovered::kFinished, "new a|new b"},
                        Case{"rename:2", Recovered::kFinished, "new a|new b"}}) {
    SCOPED_TRACE(k.stop);
    Group g;
    in_stopped_child([&] {
      FileCommit c;
      begin_commit(c, g.journal, "UPDT MID");
      g.write_new(c);
      if (*k.stop == '\0') return;
      ::setenv("MIRA_CRASH_AT", k.stop, 1);
      commit_files(c);
    });
    ASSERT_TRUE(path_exists(g.journal));
    const Recovery r = recover_commit(g.journal, g.own());
    EXPECT_EQ(k.what, r.what);
    EXPECT_EQ("UPDT MID", r.label);
    EXPECT_EQ(k.state, g.state());
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), names_in(g.dir));
  }
}

TEST(FileCommit, AJournalOfALiveRunOrALinkIsLeftAlone) {
  Group g;
  FileCommit live;
  begin_commit(live, g.journal, "");
  g.write_new(live);
  EXPECT_EQ(kPermissionDenied, error_of([&] { recover_commit(g.journal, g.own()); }));
  FileCommit second;
  EXPECT_EQ(kFileAlreadyExists, error_of([&] { begin_commit(second, g.journal, ""); }));
  abandon_commit(live);

  write_file(g.dir.file("VICTIM"), "victim");
  std::filesystem::create_symlink("VICTIM", g.journal);
  EXPECT_EQ(kPathFileAccessError, error_of([&] { recover_commit(g.journal, g.own()); }));
  EXPECT_EQ(kFileAlreadyExists, error_of([&] { begin_commit(second, g.journal, ""); }));
  EXPECT_EQ("victim", read_file(g.dir.file("VICTIM")));
  EXPECT_TRUE(std::filesystem::is_symlink(g.journal));
}

// A journal that names anything but the group's own files, or temporaries
// not named as the programs name them, is refused whole: nothing is
// removed or moved, and the journal stays for the sysop to look at.
TEST(FileCommit, AForgedJournalChangesNothing) {
  struct Case {
    const char* what;
    std::function<std::string(const Group&)> lines;  // after the header
  };
  const auto t = [](const std::string& target, const std::string& temp) {
    return "T " + target + "\t" + temp + "\n";
  };
  const Case kCases[] = {
      {"another own file as a temporary",
       [&](const Group& g) { return t(g.dir.file("A"), g.dir.file("B")); }},
      {"a target not the group's",
       [&](const Group& g) {
         return t(g.dir.file("VICTIM"), g.dir.file("VICTIM.MIRATMP.ABC123")) + "COMMIT\n";
       }},
      {"a temporary in another directory",
       [&](const Group& g) { return t(g.dir.file("A"), g.dir.file("A.MIRATMP./group")); }},
      {"a temporary not of the programs' characters",
       [&](const Group& g) { return t(g.dir.file("A"), g.dir.file("A.MIRATMP.abc..x")); }},
      {"a line of another kind", [&](const Group&) { return std::string("RM /\n"); }},
      {"a line after the commit line",
       [&](const Group& g) {
         return "COMMIT\n" + t(g.dir.file("A"), g.dir.file("A.MIRATMP.ABC123"));
       }},
      {"a link under a temporary's name",
       [&](const Group& g) {
         std::filesystem::create_symlink("VICTIM", g.dir.file("A.MIRATMP.ABC123"));
         return t(g.dir.file("A"), g.dir.file("A.MIRATMP.ABC123")) + "COMMIT\n";
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Group g;
    write_file(g.dir.file("VICTIM"), "victim");
    ::mkdir(g.dir.file("A.MIRATMP.").c_str(), 0777);
    write_file(g.dir.file("A.MIRATMP./group"), "group");
    write_file(g.dir.file("VICTIM.MIRATMP.ABC123"), "planted");
    const std::string journal = "MIRA JOURNAL MID\n" + c.lines(g);
    write_file(g.journal, journal);
    const std::vector<std::string> before = names_in(g.dir);
    try {
      recover_commit(g.journal, g.own());
      ADD_FAILURE() << "recovered";
    } catch (const RunError& e) {
      EXPECT_EQ(kPathFileAccessError, e.number);
      EXPECT_EQ(g.journal, e.host_path);  // the message names the journal
    }
    EXPECT_EQ("old a|old b", g.state());
    EXPECT_EQ(before, names_in(g.dir));
    EXPECT_EQ("victim", read_file(g.dir.file("VICTIM")));
    EXPECT_EQ("group", read_file(g.dir.file("A.MIRATMP./group")));
    EXPECT_EQ(journal, read_file(g.journal));
  }
}

// Only a regular file is a journal; a FIFO at its name is refused at once,
// not waited on for a writer.
TEST(FileCommit, AFifoAtTheJournalsNameIsRefusedAtOnce) {
  Group g;
  ASSERT_EQ(0, ::mkfifo(g.journal.c_str(), 0600));
  EXPECT_EQ(kPathFileAccessError, error_of([&] { recover_commit(g.journal, g.own()); }));
}

TEST(TemporaryFile, IsCreatedOnlyWhereNothingIs) {
  TempDir dir;
  write_file(dir.file("VICTIM"), "victim");
  std::filesystem::create_symlink("VICTIM", dir.file("LINK"));
  // Creating through this link without O_EXCL would make NOWHERE, which the check after the loop
  // rules out.
  std::filesystem::create_symlink("NOWHERE", dir.file("DANGLING"));
  for (const char* name : {"VICTIM", "LINK", "DANGLING"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kFileAlreadyExists, error_of([&] { create_exclusive_file(dir.file(name), 0); }));
  }
  EXPECT_EQ("victim", read_file(dir.file("VICTIM")));
  EXPECT_FALSE(path_exists(dir.file("NOWHERE")));
  const std::string a = temporary_name_beside(dir.file("USERS"));
  EXPECT_TRUE(a.starts_with(dir.file("USERS.MIRATMP.")));
  EXPECT_NE(a, temporary_name_beside(dir.file("USERS")));
}

TEST(CopyFile, CopiesAndVerifiesIntoANewFile) {
  TempDir dir;
  // Three mebibytes plus 7 bytes, so a copy in power-of-two blocks larger than 7 bytes must end
  // with a partial one.
  std::string data(3 * 1024 * 1024 + 7, '\0');
  // As 7 is odd, the pattern passes through all 256 byte values before repeating; i = 37 gives
  // 259, stored as 3.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  write_file(dir.file("USERS"), data);
  DosFile from = open_host_file(dir.file("USERS"), OpenMode::kInput, Share::kShared, 0);
  DosFile to = create_exclusive_file(dir.file("COPY"), 0);
  copy_verified_into(from, to);
  close_dos_file(from);
  close_dos_file(to);
  EXPECT_EQ(data, read_file(dir.file("COPY")));
}

// A replacement renames onto the file a link names; a directory, or a link
// to nothing, is no file to replace.
TEST(ReplacementTarget, FollowsLinksAndRefusesWhatIsNoFile) {
  TempDir dir;
  write_file(dir.file("USERS.DAT"), "users");
  std::filesystem::create_symlink("USERS.DAT", dir.file("USERS"));
  std::filesystem::create_symlink("NOWHERE", dir.file("DANGLING"));
  ::mkdir(dir.file("DIR").c_str(), 0777);
  // The expected path is made canonical too, as the temporary directory's own path may contain
  // links.
  EXPECT_EQ(std::filesystem::canonical(dir.file("USERS.DAT")).string(),
            replacement_target(dir.file("USERS")));
  EXPECT_EQ(dir.file("NEW"), replacement_target(dir.file("NEW")));
  for (const char* name : {"DIR", "DANGLING"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kPathFileAccessError, error_of([&] { replacement_target(dir.file(name)); }));
  }
}

}  // namespace
}  // namespace mira
