// miraconv meets a full disk and files it cannot use: the run ends through
// the error handler with its number, the backup is complete or the old one
// stays, no record is left half written, and the index never names a
// record that holds someone else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/convert/board.h"

namespace mira::testing {
namespace {

const std::string kClosing =
    "\nFor help, see Support in the README; miracheck -c<config file> checks a board.\n";
const std::string kBadPaths =
    "\nI'm sorry, but you specified bad file(s)/path(s) on the Commandline.\n\n" + kClosing;
const std::string kDiskFull =
    "\nSorry, an unexpected error occurred.  Write down the following number\n"
    "and mend the cause named above (see Support in the README): 61 \n\n" +
    kClosing;

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// A users record of the old users file: the name, and marker bytes that no
// conversion writes.
Bytes old_record(std::string_view name, int security) {
  Bytes r(400, 0xA5);
  poke(r, 0, padded(name, 25));
  r[107] = static_cast<std::uint8_t>(security);
  return r;
}

Bytes opus_with_level(std::string_view name, int security) {
  Bytes r = opus_user(name);
  r[138] = static_cast<std::uint8_t>(security);
  return r;
}

// Every entry of every index file names a users record that holds that
// name: a caller found through the index gets his own record.
void expect_index_agrees(const Board& b) {
  const Bytes users = b.users();
  for (const auto& e : std::filesystem::directory_iterator(b.dir.path())) {
    const std::string file = e.path().filename().string();
    if (!file.starts_with("PCBNDX.")) continue;
    const std::string entries = read_file(e.path().string());
    for (std::size_t at = 0; at + 27 <= entries.size(); at += 27) {
      const int record = static_cast<unsigned char>(entries[at]) |
                         static_cast<unsigned char>(entries[at + 1]) << 8;
      const std::string name = entries.substr(at + 2, 25);
      SCOPED_TRACE(file + ": " + name);
      ASSERT_GE(record, 1);
      ASSERT_LE(static_cast<std::size_t>(record) * 400, users.size());
      EXPECT_EQ(name, text(users, static_cast<std::size_t>(record - 1) * 400, 25));
    }
  }
}

// No temporary file or journal of the run is left beside the board's files.
void expect_nothing_left_beside(const Board& b) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(b.dir.path())) {
    const std::string file = e.path().filename().string();
    EXPECT_EQ(std::string::npos, file.find(".MIRATMP")) << file;
    EXPECT_EQ(std::string::npos, file.find(".MIRAJNL")) << file;
  }
}

ProcessOptions limited(long long bytes, std::string input = "") {
  ProcessOptions options;
  options.file_size_limit = bytes;
  options.input = std::move(input);
  return options;
}

TEST(ConverterFaults, DiskFullWhileTheBackupIsMadeLeavesEverythingAsItWas) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{}, {"UPDT"}}) {
    SCOPED_TRACE(::testing::PrintToString(words));
    Board b;
    b.write_setup();
    b.write_bbs({opus_user("ANN"), opus_user("BOB"), opus_user("CY")});
    const Bytes old = join({old_record("ANN", 10), old_record("BOB", 10)});
    write_bytes(b.path("USERS"), old);
    write_file(b.path("USERS.BAK"), "OLD BACKUP");
    write_file(b.path("PCBNDX.A"), "OLD INDEX");
    const ProcessResult r = b.run(words, limited(500, "Y"));  // the copy needs 800
    EXPECT_TRUE(ends_with(r.out, kDiskFull)) << r.out;
    EXPECT_EQ(old, b.users());
    EXPECT_EQ("OLD BACKUP", read_file(b.path("USERS.BAK")));
    EXPECT_EQ("OLD INDEX", b.index('A'));
    expect_nothing_left_beside(b);
  }
}

// A conversion that stops part way leaves the old users file, its index and
// the old backup, and the next conversion starts from them.
TEST(ConverterFaults, DiskFullWhileAConversionWritesLeavesTheOldFilesWhole) {
  Board b;
  b.write_setup();
  std::vector<Bytes> bbs;
  for (int n = 0; n < 30; ++n) bbs.push_back(opus_user("ANN" + std::to_string(n)));
  b.write_bbs(bbs);
  const Bytes old = old_record("OLD", 10);
  write_bytes(b.path("USERS"), old);
  write_file(b.path("USERS.BAK"), "OLD BACKUP");
  write_file(b.path("PCBNDX.A"), "OLD INDEX");
  const ProcessResult r = b.run({}, limited(6000, "Y"));  // the new file needs 12000
  EXPECT_TRUE(ends_with(r.out, kDiskFull)) << r.out;
  EXPECT_EQ(old, b.users());
  EXPECT_EQ("OLD BACKUP", read_file(b.path("USERS.BAK")));
  EXPECT_EQ("OLD INDEX", b.index('A'));
  expect_nothing_left_beside(b);
}

// Issue 7: MID refreshes the records in place; a disk that filled up in the
// middle of one left it half refreshed.
TEST(ConverterFaults, DiskFullDuringMidnightRefreshLeavesNoRecordHalfWritten) {
  Board b;
  b.write_setup();
  b.write_bbs({opus_with_level("ANN", 20), opus_with_level("BOB", 20)});
  const Bytes bob = old_record("BOB", 10);
  write_bytes(b.path("USERS"), join({old_record("ANN", 10), bob}));
  const ProcessResult r = b.run({"MID"}, limited(550));  // record 2 is bytes 400 to 799
  EXPECT_TRUE(ends_with(r.out, kDiskFull)) << r.out;
  ASSERT_EQ(800u, b.users().size());
  EXPECT_EQ(20, b.users_record(1)[107]);  // refreshed whole
  EXPECT_EQ(bob, b.users_record(2));      // not touched at all
  expect_index_agrees(b);
}

// Issue 7: UPDT emptied the users file and wrote it again in the new order;
// a disk that filled up part way left the new order's first records under
// the old index, which then gave callers other users' records.
TEST(ConverterFaults, DiskFullWhileUpdateWritesTheNewFileLeavesTheOldFileAndIndex) {
  Board b;
  b.write_setup();
  b.write_bbs({opus_user("ANN"), opus_user("BOB")});
  ASSERT_TRUE(ends_with(b.run({}).out, "Conversion of 2 records was successful.\n" + kClosing));
  const Bytes old = b.users();
  const std::string index_a = b.index('A'), index_b = b.index('B');
  b.write_bbs({opus_user("ANN"), opus_user("CY"), opus_user("BOB")});  // CY came, BOB moved
  const ProcessResult r = b.run({"UPDT"}, limited(1000));              // the new file needs 1200
  EXPECT_TRUE(ends_with(r.out, kDiskFull)) << r.out;
  EXPECT_FALSE(path_exists(b.path("USERS.BAK")));  // a backup comes with the new file
  EXPECT_EQ(old, b.users());
  EXPECT_EQ(index_a, b.index('A'));
  EXPECT_EQ(index_b, b.index('B'));
  expect_index_agrees(b);
  expect_nothing_left_beside(b);
  // Once there is room, the same update goes through.
  ASSERT_TRUE(ends_with(b.run({"UPDT"}).out, "Update complete.\n")) << r.out;
  EXPECT_EQ(old, read_bytes(b.path("USERS.BAK")));
  EXPECT_EQ(padded("BOB", 25), text(b.users_record(3), 0, 25));
  expect_index_agrees(b);
}

// The update's new users file replaces the file the users path names: a
// link to it stays a link, and the file keeps its mode.
TEST(ConverterFaults, AnUpdateReplacesTheUsersFileBehindItsLinkAndKeepsItsMode) {
  Board b;
  b.write_setup();
  b.write_bbs({opus_user("ANN"), opus_user("BOB")});
  ASSERT_TRUE(ends_with(b.run({}).out, "Conversion of 2 records was successful.\n" + kClosing));
  std::filesystem::create_directory(b.path("REAL"));
  std::filesystem::rename(b.path("USERS"), b.path("REAL/USERS.DAT"));
  std::filesystem::create_symlink("REAL/USERS.DAT", b.path("USERS"));
  ::chmod(b.path("REAL/USERS.DAT").c_str(), 0640);
  b.write_bbs({opus_user("BOB"), opus_user("CY")});
  ASSERT_TRUE(ends_with(b.run({"UPDT"}).out, "Update complete.\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(b.path("USERS")));
  EXPECT_EQ(padded("BOB", 25), text(read_bytes(b.path("REAL/USERS.DAT")), 0, 25));
  struct stat st {};
  ASSERT_EQ(0, ::stat(b.path("REAL/USERS.DAT").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  expect_nothing_left_beside(b);
  expect_index_agrees(b);
}

TEST(ConverterFaults, AUsersFileThatCannotBeWrittenIsABadFile) {
  struct Case {
    const char* what;
    bool read_only;  // else a directory stands there
  };
  for (const Case& c : {Case{"read-only users file", true}, Case{"a directory", false}}) {
    SCOPED_TRACE(c.what);
    if (c.read_only && !file_modes_bind_the_child()) {
      GTEST_SKIP() << "this root cannot be refused a file";
    }
    Board b;
    b.write_setup();
    b.write_bbs({opus_user("ANN")});
    const Bytes old = old_record("OLD", 10);
    if (c.read_only) {
      write_bytes(b.path("USERS"), old);
      ::chmod(b.path("USERS").c_str(), 0444);
    } else {
      std::filesystem::create_directory(b.path("USERS"));
    }
    ProcessOptions options;
    options.obey_file_modes = true;
    options.input = "Y";
    const ProcessResult r = b.run({}, options);
    EXPECT_TRUE(ends_with(r.out, kBadPaths)) << r.out;
    if (c.read_only) {
      EXPECT_EQ(old, b.users());
    }
    EXPECT_FALSE(path_exists(b.path("USERS.BAK")));
    EXPECT_FALSE(path_exists(b.path("PCBNDX.A")));
  }
}

// Links at the names the converter's temporaries once had, and at its
// journal's name: nothing is written through them. The temporaries now have
// names nobody can guess, so the runs go through; a link at the journal's
// name stops the run before anything is written.
TEST(ConverterFaults, ALinkAtATemporaryOrJournalNameIsNeverWrittenThrough) {
  struct Case {
    const char* link;
    std::vector<std::string> words;
    bool refused;
  };
  for (const Case& c :
       {Case{"USERS.BAK.MIRATMP", {}, false}, Case{"USERS.MIRATMP", {"UPDT"}, false},
        Case{"USERS.BAK.MIRATMP", {"UPDT"}, false}, Case{"USERS.MIRAJNL", {}, true},
        Case{"USERS.MIRAJNL", {"MID"}, true}}) {
    SCOPED_TRACE(std::string(c.link) + " " + ::testing::PrintToString(c.words));
    Board b;
    b.write_setup();
    b.write_bbs({opus_user("ANN"), opus_user("BOB")});
    ASSERT_TRUE(ends_with(b.run({}).out, "Conversion of 2 records was successful.\n" + kClosing));
    const Bytes old = b.users();
    write_file(b.path("VICTIM"), "VICTIM");
    std::filesystem::create_symlink("VICTIM", b.path(c.link));
    b.write_bbs({opus_user("BOB"), opus_user("ANN")});
    ProcessOptions options;
    options.input = "Y";
    const ProcessResult r = b.run(c.words, options);
    if (c.refused) {
      EXPECT_TRUE(ends_with(r.out, kBadPaths)) << r.out;
      EXPECT_EQ(old, b.users());
    } else {
      EXPECT_EQ(padded("BOB", 25), text(b.users_record(1), 0, 25)) << r.out;
    }
    EXPECT_EQ("VICTIM", read_file(b.path("VICTIM")));
    EXPECT_TRUE(std::filesystem::is_symlink(b.path(c.link)));
    EXPECT_FALSE(std::filesystem::is_symlink(b.path("USERS")));
    expect_index_agrees(b);
  }
}

// A directory where an index file belongs: every run stops before it has
// changed the users file (a full conversion used to leave it empty).
TEST(ConverterFaults, ADirectoryAtAnIndexFileLeavesTheUsersFileAsItWas) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{}, {"MID"}, {"UPDT"}}) {
    SCOPED_TRACE(::testing::PrintToString(words));
    Board b;
    b.write_setup();
    b.write_bbs({opus_user("ANN"), opus_user("BOB")});
    ASSERT_TRUE(ends_with(b.run({}).out, "Conversion of 2 records was successful.\n" + kClosing));
    std::filesystem::remove(b.path("PCBNDX.A"));
    std::filesystem::create_directory(b.path("PCBNDX.A"));
    const Bytes old = b.users();
    write_file(b.path("USERS.BAK"), "OLD BACKUP");
    b.write_bbs({opus_user("BOB"), opus_user("CY")});
    const ProcessResult r = b.run(words, limited(-1, "Y"));
    EXPECT_TRUE(ends_with(r.out, kBadPaths)) << r.out;
    EXPECT_EQ(old, b.users());
    EXPECT_EQ("OLD BACKUP", read_file(b.path("USERS.BAK")));
    expect_nothing_left_beside(b);
  }
}

// A node that holds the lock of users record n (the range a DOS LOCK of it
// covers), as the bridge and miraback do while they rewrite a record: it
// reads the record, after `change_after_ms` writes it back with files
// uploaded set to 42, and lets go once `hold_ms` have passed, or when the
// returned descriptor is closed.
struct NodeHoldingRecord {
  pid_t pid = -1;
  int release_fd = -1;
};
NodeHoldingRecord hold_record(const std::string& users, long n, int change_after_ms, int hold_ms) {
  int ready[2], release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    const int fd = ::open(users.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = (n - 1) * 400;
    fl.l_len = 400;
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) ::_exit(1);
    unsigned char rec[400];
    if (::pread(fd, rec, 400, fl.l_start) != 400) ::_exit(1);
    if (::write(ready[1], "!", 1) != 1) ::_exit(1);
    ::usleep(static_cast<useconds_t>(change_after_ms) * 1000);
    rec[111] = 42;
    rec[112] = 0;
    if (::pwrite(fd, rec, 400, fl.l_start) != 400) ::_exit(1);
    pollfd p{release[0], POLLIN, 0};
    ::poll(&p, 1, hold_ms - change_after_ms);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char c = 0;
  EXPECT_EQ(1, ::read(ready[0], &c, 1));
  ::close(ready[0]);
  return {pid, release[1]};
}

// Issue 12: MID read a batch of records, then wrote it back; a node's change
// in between was lost. Now each batch is locked and read under the lock: MID
// waits for a node's lock (about five seconds at most), and the record it
// writes holds both the node's change and the refresh.
TEST(ConverterFaults, MidnightRefreshWaitsForARecordLockAndKeepsTheNodesChange) {
  struct Case {
    const char* what;
    int hold_ms;  // real milliseconds
    bool waits_out;
  };
  for (const Case& c : {Case{"a short lock", 400, false}, Case{"a lock kept", 60000, true}}) {
    SCOPED_TRACE(c.what);
    Board b;
    b.write_setup();
    std::vector<Bytes> bbs;
    for (int n = 1; n <= 300; ++n) bbs.push_back(opus_with_level("ANN" + std::to_string(n), 10));
    b.write_bbs(bbs);
    ASSERT_TRUE(ends_with(b.run({}).out, "Conversion of 300 records was successful.\n" + kClosing));
    const std::string index_a = b.index('A');
    for (Bytes& r : bbs) r[138] = 50;
    b.write_bbs(bbs);
    const NodeHoldingRecord node = hold_record(b.path("USERS"), 290, 200, c.hold_ms);
    ProcessOptions options;
    options.env["MIRA_TIME_SCALE"] = "5";  // five seconds of patience in one
    const ProcessResult r = b.run({"MID"}, options);
    ::close(node.release_fd);
    ::waitpid(node.pid, nullptr, 0);
    const Bytes locked = b.users_record(290);
    EXPECT_EQ(42, locked[111]);  // the node's change, never overwritten
    EXPECT_EQ(50, b.users_record(1)[107]);
    if (c.waits_out) {
      EXPECT_TRUE(ends_with(r.out, "(see Support in the README): 70 \n\n" + kClosing)) << r.out;
      EXPECT_EQ(10, locked[107]);
      EXPECT_EQ(10, b.users_record(300)[107]);  // the locked batch is left alone
      EXPECT_EQ(index_a, b.index('A'));
    } else {
      EXPECT_TRUE(ends_with(r.out, "Conversion of 300 records was successful.\n" + kClosing))
          << r.out;
      EXPECT_EQ(50, locked[107]);
    }
    expect_index_agrees(b);
  }
}

}  // namespace
}  // namespace mira::testing
