#include "platform/dos_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <vector>

#include "platform/dos_path.h"
#include "platform/run_error.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

using testing::TempDir;

using testing::error_of;

TEST(RecordFile, ReadsPastTheEndAsZeroBytesAndCountsWholeRecords) {
  TempDir dir;
  for (std::size_t len = 0; len <= 3 * 27; ++len) {
    SCOPED_TRACE(len);
    testing::write_file(dir.file("IDX"), std::string(len, 'J'));
    DosFile f = open_dos_file(dir.file("IDX"), OpenMode::kReadWriteOrCreate, Share::kShared, 27);
    EXPECT_EQ(static_cast<long>(len / 27), record_count(f));
    std::uint8_t rec[27];
    read_record(f, 2, rec);
    for (std::size_t i = 0; i < 27; ++i) EXPECT_EQ(27 + i < len ? 'J' : 0, rec[i]);
    close_dos_file(f);
  }
}

TEST(RecordFile, WritesWholeRecordsInPlaceAndExtends) {
  TempDir dir;
  testing::write_file(dir.file("F"), std::string(8, 'A'));
  DosFile f = open_dos_file(dir.file("F"), OpenMode::kReadWriteOrCreate, Share::kShared, 4);
  const std::uint8_t b[4] = {'B', 'B', 'B', 'B'};
  write_record(f, 1, b);
  write_record(f, 4, b);
  close_dos_file(f);
  EXPECT_EQ(std::string("BBBBAAAA\0\0\0\0BBBB", 16), testing::read_file(dir.file("F")));
}

// A lowered file-size limit stands in for a disk that fills up: a write
// past it fails with EFBIG ("Disk full") once SIGXFSZ is ignored.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    saved_signal_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_signal_);
  }

 private:
  rlimit saved_{};
  void (*saved_signal_)(int) = nullptr;
};

// Issue 7: a disk that filled up in the middle of a record left the record
// half new, half old. Records written whole stay; the one the write stopped
// in keeps its old bytes, and what it added past the old end is cut off.
TEST(RecordFile, AWriteThatStopsPartWayLeavesTheOldBytes) {
  struct Case {
    std::string before;  // the file
    rlim_t limit;
    long first, count;  // records of 10 bytes: 'B' * 10, 'C' * 10, ...
    std::string after;
  };
  const std::string a10(10, 'A'), b10(10, 'B'), c10(10, 'C');
  const Case kCases[] = {
      {a10 + a10 + a10, 15, 2, 1, a10 + a10 + a10},  // in place, stops in the middle
      // replaces the last 5 bytes and extends, stops past the old end
      {std::string(25, 'A'), 27, 3, 1, std::string(25, 'A')},
      {a10 + a10 + a10, 15, 4, 1, a10 + a10 + a10},  // an extension that cannot start
      {a10, 25, 2, 3, a10 + b10},                    // a batch that extends: one whole record
      {a10 + a10 + a10, 25, 1, 3, b10 + c10 + a10},  // a batch in place, stops in the third
  };
  for (const Case& c : kCases) {
    // A single record also as the write of a read-modify-write, which takes
    // the bytes it replaces (and where the file ends) from the read.
    for (const bool rewrite : {false, true}) {
      if (rewrite && c.count != 1) continue;
      SCOPED_TRACE(::testing::Message() << c.before.size() << " bytes, records " << c.first << "+"
                                        << c.count << (rewrite ? ", rewrite" : ""));
      TempDir dir;
      testing::write_file(dir.file("F"), c.before);
      DosFile f = open_dos_file(dir.file("F"), OpenMode::kReadWriteOrCreate, Share::kShared, 10);
      std::vector<std::uint8_t> records;
      for (long k = 0; k < c.count; ++k)
        records.insert(records.end(), 10, static_cast<std::uint8_t>('B' + k));
      std::uint8_t as_read[10];
      const std::size_t within = read_record(f, c.first, as_read);
      int error = 0;
      {
        FileSizeLimit limit(c.limit);
        error = error_of([&] {
          if (rewrite)
            rewrite_record(f, c.first, records.data(), as_read, within);
          else
            write_records(f, c.first, c.count, records.data());
        });
      }
      close_dos_file(f);
      EXPECT_EQ(kDiskFull, error);
      EXPECT_EQ(c.after, testing::read_file(dir.file("F")));
    }
  }
}

TEST(RecordFile, Errors) {
  TempDir dir;
  ::mkdir(dir.file("D").c_str(), 0777);
  testing::write_file(dir.file("RO"), "x");
  ::chmod(dir.file("RO").c_str(), 0444);
  EXPECT_EQ(kFileNotFound, error_of([&] { open_dos_file(dir.file("NONE"), OpenMode::kInput); }));
  EXPECT_EQ(kFileNotFound,
            error_of([&] { open_dos_file(dir.file("NONE"), OpenMode::kReadWriteExisting); }));
  EXPECT_FALSE(testing::path_exists(dir.file("NONE")));
  EXPECT_EQ(kPathNotFound,
            error_of([&] { open_dos_file(dir.file("NODIR/F"), OpenMode::kReadWriteOrCreate); }));
  EXPECT_EQ(kPathFileAccessError,
            error_of([&] { open_dos_file(dir.file("D"), OpenMode::kReadWriteOrCreate); }));
  EXPECT_EQ(kPathFileAccessError,
            error_of([&] { open_dos_file(dir.file("D"), OpenMode::kInput); }));
  if (::geteuid() != 0) {
    EXPECT_EQ(kPathFileAccessError,
              error_of([&] { open_dos_file(dir.file("RO"), OpenMode::kReadWriteOrCreate); }));
  }
  DosFile f = open_dos_file(dir.file("F"), OpenMode::kReadWriteOrCreate, Share::kShared, 4);
  std::uint8_t rec[4];
  EXPECT_EQ(kBadRecordNumber, error_of([&] { read_record(f, 0, rec); }));
  close_dos_file(f);
  EXPECT_FALSE(file_exists(dir.file("D")));
  EXPECT_FALSE(file_exists(dir.file("NONE")));
  EXPECT_FALSE(file_exists(""));
  EXPECT_TRUE(file_exists(dir.file("RO")));
}

TEST(Sharing, ExclusiveOpenConflictsWithAnyOtherOpen) {
  TempDir dir;
  DosFile shared = open_dos_file(dir.file("F"), OpenMode::kReadWriteOrCreate);
  EXPECT_EQ(kPermissionDenied, error_of([&] {
              open_dos_file(dir.file("F"), OpenMode::kReadWriteOrCreate, Share::kExclusive);
            }));
  DosFile second = open_dos_file(dir.file("F"), OpenMode::kInput);  // shared opens coexist
  close_dos_file(second);
  close_dos_file(shared);
  DosFile exclusive = open_dos_file(dir.file("F"), OpenMode::kReadWriteOrCreate, Share::kExclusive);
  EXPECT_EQ(kPermissionDenied, error_of([&] { open_dos_file(dir.file("F"), OpenMode::kInput); }));
  close_dos_file(exclusive);
}

// Runs `child` in a forked process that holds what it opened until told to
// end; returns when the child is ready.
struct Holder {
  pid_t pid = -1;
  int go_fd = -1;
};

Holder hold_in_child(auto&& child) {
  int ready[2], go[2];
  if (::pipe(ready) != 0 || ::pipe(go) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    child();
    const char c = 'r';
    if (::write(ready[1], &c, 1) != 1) _exit(2);
    char d;
    if (::read(go[0], &d, 1) < 0) _exit(3);
    _exit(0);
  }
  ::close(ready[1]);
  ::close(go[0]);
  char c;
  EXPECT_EQ(1, ::read(ready[0], &c, 1));
  ::close(ready[0]);
  return Holder{pid, go[1]};
}

void release(Holder& h) {
  ::close(h.go_fd);
  int status = 0;
  ::waitpid(h.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Sharing, BetweenProcesses) {
  TempDir dir;
  testing::write_file(dir.file("USERS"), std::string(1200, ' '));
  Holder h = hold_in_child([&] {
    static DosFile f =
        open_dos_file(dir.file("USERS"), OpenMode::kReadWriteOrCreate, Share::kShared, 400);
    lock_record(f, 2);
  });
  DosFile f = open_dos_file(dir.file("USERS"), OpenMode::kReadWriteOrCreate, Share::kShared, 400);
  EXPECT_EQ(kPermissionDenied, error_of([&] { lock_record(f, 2); }));
  EXPECT_EQ(0, error_of([&] { lock_record(f, 1); }));  // another record of the file
  EXPECT_EQ(0, error_of([&] { lock_record(f, 3); }));
  unlock_record(f, 1);
  unlock_record(f, 3);
  // A batch's range conflicts with a lock on any one of its records.
  EXPECT_EQ(kPermissionDenied, error_of([&] { lock_records(f, 1, 3); }));
  EXPECT_EQ(0, error_of([&] { lock_records(f, 3, 256); }));
  unlock_records(f, 3, 256);
  EXPECT_EQ(kPermissionDenied, error_of([&] {
              open_dos_file(dir.file("USERS"), OpenMode::kReadWriteOrCreate, Share::kExclusive);
            }));
  release(h);
  EXPECT_EQ(0, error_of([&] { lock_record(f, 2); }));
  close_dos_file(f);
}

TEST(Sharing, LocksOthersHoldAreToldWithoutTakingOne) {
  TempDir dir;
  testing::write_file(dir.file("USERS"), std::string(1200, ' '));
  testing::write_file(dir.file("PWRD"), "A,10,60,100\r\n");
  Holder h = hold_in_child([&] {
    static DosFile f =
        open_dos_file(dir.file("USERS"), OpenMode::kReadWriteOrCreate, Share::kShared, 400);
    lock_record(f, 2);
    lock_record(f, 3);
    static DosFile x =
        open_dos_file(dir.file("PWRD"), OpenMode::kReadWriteExisting, Share::kExclusive);
  });
  DosFile users = open_host_file(dir.file("USERS"), OpenMode::kInput, Share::kShared, 400);
  const std::vector<HeldLock> held = record_locks_held(users);
  ASSERT_EQ(1u, held.size());  // records 2 and 3 as one range
  EXPECT_EQ(400u, held[0].start);
  EXPECT_EQ(800u, held[0].length);
  EXPECT_TRUE(held[0].exclusive);
  EXPECT_FALSE(exclusive_open_held(users));  // only the shared sentinel lock
  close_dos_file(users);

  // In inspection mode (a child: the mode is for the whole process) a
  // file held exclusively still reads, and nothing that writes or locks is
  // let through.
  const pid_t pid = ::fork();
  if (pid == 0) {
    set_inspection_only();
    int failures = 0;
    try {
      DosFile p = open_dos_file(dir.file("PWRD"), OpenMode::kInput);
      failures += exclusive_open_held(p) ? 0 : 1;
      close_dos_file(p);
    } catch (const RunError&) {
      failures += 10;
    }
    DosFile u = open_host_file(dir.file("USERS"), OpenMode::kInput, Share::kShared, 400);
    failures += error_of([&] { lock_record(u, 1); }) == kBadFileMode ? 0 : 100;
    std::uint8_t rec[400] = {};
    failures += error_of([&] { write_record(u, 1, rec); }) == kBadFileMode ? 0 : 100;
    close_dos_file(u);
    for (const OpenMode mode : {OpenMode::kReadWriteOrCreate, OpenMode::kReadWriteExisting,
                                OpenMode::kOutput, OpenMode::kAppend})
      failures +=
          error_of([&] { open_dos_file(dir.file("USERS"), mode); }) == kBadFileMode ? 0 : 1000;
    failures += error_of([&] {
                  open_dos_file(dir.file("NEW"), OpenMode::kInput, Share::kExclusive);
                }) == kBadFileMode
                    ? 0
                    : 1000;
    _exit(failures == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  release(h);
  EXPECT_EQ(std::string(1200, ' '), testing::read_file(dir.file("USERS")));
  EXPECT_FALSE(testing::path_exists(dir.file("NEW")));
}

TEST(Sharing, ConflictRetryHookDecides) {
  TempDir dir;
  static int calls = 0;
  static int first_failures = 0;
  DosFile holder = open_dos_file(dir.file("F"), OpenMode::kReadWriteOrCreate, Share::kShared, 10);
  lock_record(holder, 1);
  DosFile other = open_dos_file(dir.file("F"), OpenMode::kReadWriteOrCreate, Share::kShared, 10);
  set_conflict_retry_hook([](int number, int earlier) {
    EXPECT_EQ(kPermissionDenied, number);
    if (earlier == 0) ++first_failures;
    return ++calls < 3;
  });
  EXPECT_EQ(kPermissionDenied, error_of([&] { lock_record(other, 1); }));
  set_conflict_retry_hook(nullptr);
  EXPECT_EQ(3, calls);
  EXPECT_EQ(1, first_failures);
  close_dos_file(other);
  close_dos_file(holder);
}

// Directories and listings are kept for the run; what changes in them while
// it runs must still be found as a fresh look-up would find it.
TEST(RunPaths, KeptLookupsFollowFilesMadeAndRemovedMeanwhile) {
  TempDir dir;
  ::mkdir(dir.file("Node").c_str(), 0777);
  const std::string d = dir.path() + "/NODE/";
  testing::write_file(dir.file("Node/Dalvig1.dta"), "one");
  const auto read_through = [](const std::string& dos) {
    DosFile f = open_dos_file(dos, OpenMode::kInput);
    std::uint8_t buf[8] = {};
    f.record_length = 3;
    read_record(f, 1, buf);
    close_dos_file(f);
    return std::string(reinterpret_cast<char*>(buf), 3);
  };
  EXPECT_EQ("one", read_through(d + "DALVIG1.DTA"));  // the listing is kept now
  // Made by another program after the listing was read: found all the same.
  testing::write_file(dir.file("Node/pcboard.sys"), "sys");
  EXPECT_EQ("sys", read_through(d + "PCBOARD.SYS"));
  // Made by this run in upper case, then named in another case.
  create_empty_file(d + "Mirabe01.go");
  EXPECT_TRUE(testing::path_exists(dir.file("Node/MIRABE01.GO")));
  EXPECT_TRUE(file_exists(d + "mirabe01.GO"));
  // The file a spelling was found under is replaced by one in another case.
  ::unlink(dir.file("Node/Dalvig1.dta").c_str());
  testing::write_file(dir.file("Node/DALVIG1.DTA"), "two");
  EXPECT_EQ("two", read_through(d + "DALVIG1.DTA"));
  ::unlink(dir.file("Node/DALVIG1.DTA").c_str());
  EXPECT_EQ(kFileNotFound, error_of([&] { read_through(d + "DALVIG1.DTA"); }));
  // A name found in the kept listing has gone, made again in another case.
  testing::write_file(dir.file("Node/Dalvig2.dta"), "old");
  EXPECT_EQ("old", read_through(d + "DALVIG2.DTA"));
  ::unlink(dir.file("Node/Dalvig2.dta").c_str());
  testing::write_file(dir.file("Node/dalVIG2.dta"), "new");
  EXPECT_EQ("new", read_through(d + "DALVIG2.DTA"));
  // Two names that differ in case only, neither exact: still refused.
  testing::write_file(dir.file("Node/twin"), "");
  testing::write_file(dir.file("Node/TWIN"), "");
  EXPECT_EQ(kPathFileAccessError, error_of([&] { read_through(d + "Twin"); }));
}

// The open that stands in for the existence test says "missing" exactly
// where file_exists would; a file that is there but cannot be opened so
// raises the open's error.
TEST(RecordFile, AnOpenIfThereTellsMissingAsTheExistenceTestWould) {
  TempDir dir;
  ::mkdir(dir.file("D").c_str(), 0777);
  testing::write_file(dir.file("F"), "x");
  testing::write_file(dir.file("RO"), "x");
  ::chmod(dir.file("RO").c_str(), 0444);
  DosFile holder = open_dos_file(dir.file("HELD"), OpenMode::kOutput, Share::kExclusive);
  struct Case {
    const char* name;
    OpenMode mode;
    int error;  // -1: missing; 0: opened
  };
  const Case kCases[] = {
      {"F", OpenMode::kReadWriteExisting, 0},
      {"f", OpenMode::kInput, 0},  // another case
      {"NONE", OpenMode::kReadWriteExisting, -1},
      {"NODIR/F", OpenMode::kInput, -1},
      {"D", OpenMode::kInput, -1},
      {"D", OpenMode::kReadWriteExisting, -1},
      {"HELD", OpenMode::kInput, kPermissionDenied},
      {"RO", OpenMode::kReadWriteExisting, ::geteuid() == 0 ? 0 : kPathFileAccessError},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error >= 0, file_exists(dir.file(c.name)));
    DosFile f;
    bool there = false;
    const int error = error_of(
        [&] { there = open_dos_file_if_exists(dir.file(c.name), c.mode, Share::kShared, 0, f); });
    EXPECT_EQ(c.error, error == 0 && !there ? -1 : error);
    EXPECT_EQ(c.error == 0, f.fd >= 0);
    close_dos_file(f);
  }
  close_dos_file(holder);
  EXPECT_FALSE(testing::path_exists(dir.file("NONE")));
}

// The current directory named as such and by its full path is one
// directory: what the run creates or finds through one name is found
// through the other, and a file made meanwhile by another program still is.
TEST(RunPaths, TheCurrentDirectoryIsTheSameByEitherName) {
  TempDir dir;
  forget_resolved_paths();
  ::mkdir(dir.file("Node").c_str(), 0777);
  testing::write_file(dir.file("Node/Dalvig1.log"), "log");
  char saved[4096];
  ASSERT_NE(nullptr, ::getcwd(saved, sizeof saved));
  ASSERT_EQ(0, ::chdir(dir.file("Node").c_str()));
  char here[4096];
  ASSERT_NE(nullptr, ::getcwd(here, sizeof here));
  const std::string full = std::string(here) + "/";
  EXPECT_TRUE(file_exists(full + "DALVIG1.LOG"));  // lists the directory by its full path
  create_empty_file("Mirabe01.go");
  EXPECT_TRUE(file_exists(full + "mirabe01.GO"));
  EXPECT_TRUE(file_exists("dalvig1.LOG"));
  testing::write_file(dir.file("Node/pcboard.sys"), "sys");
  EXPECT_TRUE(file_exists("PCBOARD.SYS"));
  EXPECT_FALSE(file_exists("MIRABE01.ERR"));
  ASSERT_EQ(0, ::chdir(saved));
  forget_resolved_paths();
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("Node")))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"Dalvig1.log", "MIRABE01.GO", "pcboard.sys"}), names);
}

// The open's stamp is the file as the descriptor shows it; a file written
// since shows another stamp at its next open.
TEST(Sharing, OpenStampsTheFileItFound) {
  TempDir dir;
  testing::write_file(dir.file("IDX"), std::string(54, 'J'));
  DosFile f = open_dos_file(dir.file("IDX"), OpenMode::kReadWriteOrCreate, Share::kExclusive, 27);
  struct stat st {};
  ASSERT_EQ(0, ::fstat(f.fd, &st));
  EXPECT_EQ(54, f.opened.size);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_ino), f.opened.inode);
  EXPECT_EQ(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            f.opened.mtime_ns);
  const FileStamp first = f.opened;
  close_dos_file(f);
  testing::write_file(dir.file("IDX"), std::string(81, 'J'));
  f = open_dos_file(dir.file("IDX"), OpenMode::kInput, Share::kShared, 27);
  EXPECT_NE(first, f.opened);
  close_dos_file(f);
  f = open_dos_file(dir.file("IDX"), OpenMode::kOutput, Share::kShared, 27);
  EXPECT_EQ(-1, f.opened.size);  // truncated: no longer the file that was found
  close_dos_file(f);
}

}  // namespace
}  // namespace mira

namespace mira {
namespace {

// Whatever stands at a board file's name that is not a regular file is
// refused at once by every kind of open, naming the file, and nothing is
// read from or written to it; a link is refused where the open says so.
TEST(UntrustedBoard, OnlyARegularFileOpensAndTheErrorNamesIt) {
  TempDir dir;
  ASSERT_EQ(0, ::mkfifo(dir.file("FIFO").c_str(), 0600));
  std::filesystem::create_symlink("/dev/zero", dir.file("ZERO"));
  testing::write_file(dir.file("VICTIM"), "victim");
  std::filesystem::create_symlink(dir.file("VICTIM"), dir.file("LINK"));
  struct Case {
    const char* name;
    Links links;
    const char* cause;
  };
  const Case kCases[] = {
      {"FIFO", Links::kFollow, "a FIFO (named pipe) stands there, not a regular file"},
      {"ZERO", Links::kFollow, "a device stands there, not a regular file"},
      {"LINK", Links::kRefuse, "a symbolic link stands there"},
  };
  for (const Case& c : kCases) {
    for (const OpenMode mode :
         {OpenMode::kInput, OpenMode::kReadWriteExisting, OpenMode::kReadWriteOrCreate,
          OpenMode::kOutput, OpenMode::kAppend}) {
      SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(static_cast<int>(mode)));
      try {
        DosFile f = open_dos_file(dir.file(c.name), mode, Share::kShared, 0, c.links);
        close_dos_file(f);
        ADD_FAILURE() << "opened";
      } catch (const RunError& e) {
        EXPECT_EQ(kPathFileAccessError, e.number);
        EXPECT_EQ(dir.file(c.name), e.host_path);
        EXPECT_TRUE(error_file_line(e).find(c.cause) != std::string::npos) << error_file_line(e);
      }
    }
  }
  EXPECT_EQ("victim", testing::read_file(dir.file("VICTIM")));
}

}  // namespace
}  // namespace mira
