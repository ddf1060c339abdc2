// The programs on a board shared over a network file system: two mounts of
// one volume (MIRA_NETFS_A, MIRA_NETFS_B) stand for two machines, as
// netfs-volume sets them up. What one machine's node locks, the other's must
// be refused; a call whose programs run on both machines must leave the same
// bytes as on local disk (MIRA_NETFS_LOCAL); a lock held on one machine must
// make the bridge on the other wait, then go on or time out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_file.h"
#include "platform/run_error.h"
#include "tests/bridge/caller_line.h"
#include "tests/support/test_support.h"

namespace mira::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFakeNow = "1990-03-14 10:00:05";
constexpr std::string_view kPause = "NetWork Pause...please be patient.";
constexpr std::string_view kTimeout = "NetWork file access timeout...";
// The sharing byte of every open (platform/dos_file.cc).
constexpr long long kSharingByte = 1LL << 62;

struct Mounts {
  std::string a, b, local;
};

// The two mounts, or nothing when the test does not run under netfs-volume.
bool find_mounts(Mounts& m) {
  const char* a = std::getenv("MIRA_NETFS_A");
  const char* b = std::getenv("MIRA_NETFS_B");
  const char* local = std::getenv("MIRA_NETFS_LOCAL");
  if (a == nullptr || b == nullptr || local == nullptr) return false;
  m = {a, b, local};
  return true;
}

#define REQUIRE_MOUNTS(m)                                                                  \
  Mounts m;                                                                                \
  if (!find_mounts(m)) GTEST_SKIP() << "run through tests/netfs/netfs-volume (no mounts)"; \
  static_assert(true)

// A fresh directory at the same place below both mounts (and below the
// local directory), removed at the end.
class SharedDir {
 public:
  explicit SharedDir(const Mounts& m) : m_(m) {
    std::string tmpl = m.a + "/t-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    name_ = fs::path(tmpl).filename().string();
  }
  ~SharedDir() {
    std::error_code ec;
    fs::remove_all(a(), ec);
    fs::remove_all(local(), ec);
  }
  SharedDir(const SharedDir&) = delete;
  SharedDir& operator=(const SharedDir&) = delete;
  std::string a(const std::string& rel = "") const { return join(m_.a, rel); }
  std::string b(const std::string& rel = "") const { return join(m_.b, rel); }
  std::string local(const std::string& rel = "") const { return join(m_.local, rel); }

 private:
  std::string join(const std::string& base, const std::string& rel) const {
    return base + "/" + name_ + (rel.empty() ? "" : "/" + rel);
  }
  Mounts m_;
  std::string name_;
};

// Another machine's node: netfs_locker holding locks on a file until it is
// released (or refused them).
class Holder {
 public:
  Holder(const std::string& file, const std::string& mode, const std::vector<std::string>& locks) {
    std::vector<std::string> args{file, mode};
    args.insert(args.end(), locks.begin(), locks.end());
    p_ = start_process(program_path("netfs_locker"), args, ".", {}, {}, "", true, {});
    receive_until(p_.console, "\n", 20000);
    held_ = p_.console.bytes == "locked\n";
    refused_ = p_.console.bytes == "refused\n";
  }
  ~Holder() { release(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool held() const { return held_; }
  bool refused() const { return refused_; }
  // Ends the holder, which closes its file and so lets go of the locks.
  void release() {
    if (p_.keyboard >= 0) ::close(p_.keyboard);
    p_.keyboard = -1;
    if (!p_.ended) finish(p_);
  }
  RunningBridge& process() { return p_; }

 private:
  RunningBridge p_;
  bool held_ = false, refused_ = false;
};

std::string range(char type, long long start, long long length) {
  return std::string(1, type) + ":" + std::to_string(start) + ":" + std::to_string(length);
}

// Tries a lock through a description of our own, with OFD or process
// locks, and lets go of it again at once. True when it was granted.
bool try_lock(const std::string& file, bool ofd, short type, long long start, long long length) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd, 0) << file;
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  const int cmd = ofd ? F_OFD_SETLK : F_SETLK;
  const bool granted = ::fcntl(fd, cmd, &fl) == 0;
  EXPECT_TRUE(granted || errno == EAGAIN || errno == EACCES) << std::strerror(errno);
  ::close(fd);  // drops what was granted, with either kind of lock
  return granted;
}

// A release through the other mount reaches the server a few milliseconds
// after close() returned; a refusal for seconds after that is a fault.
bool granted_soon(const std::string& file, bool ofd, short type, long long start,
                  long long length) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!try_lock(file, ofd, type, start, length)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The record locks the programs take: the drop file's record (Maximus and
// OPUS sizes), a node status record, a users record, PCBOARD.SYS, and the
// run of users records MID refreshes at once.
struct RecordKind {
  const char* what;
  int length;
  long record;
  long count = 1;
};
constexpr RecordKind kRecordLocks[] = {
    {"Maximus LASTUS record 1", 180, 1}, {"OPUS LASTUS record 1", 1083, 1},
    {"node status record 2", 53, 2},     {"users record 3", 400, 3},
    {"PCBOARD.SYS record 1", 128, 1},    {"MID's users records 3 to 7", 400, 3, 5},
};

TEST(CrossMountLocks, RecordLocksAndSharingBytesExcludeTheOtherMount) {
  REQUIRE_MOUNTS(m);
  SharedDir dir(m);
  for (const RecordKind& k : kRecordLocks) {
    const std::string a = dir.a("FILE"), b = dir.b("FILE");
    write_file(a, std::string(static_cast<std::size_t>(k.length) * 10, 'x'));
    const long long start = (k.record - 1) * k.length;
    const long long span = k.count * k.length;
    for (const char* holder_mode : {"ofd", "posix"}) {
      for (const bool ofd : {true, false}) {
        SCOPED_TRACE(std::string(k.what) + ", held with " + holder_mode + ", tried with " +
                     (ofd ? "F_OFD_SETLK" : "F_SETLK"));
        // A shared open of mount A that locked the records.
        Holder h(a, holder_mode, {range('r', kSharingByte, 1), range('w', start, span)});
        ASSERT_TRUE(h.held());
        EXPECT_FALSE(try_lock(b, ofd, F_WRLCK, start, span));
        EXPECT_FALSE(try_lock(b, ofd, F_WRLCK, start, k.length));        // the first record
        EXPECT_FALSE(try_lock(b, ofd, F_RDLCK, start + span - 1, 1));    // the last byte
        EXPECT_TRUE(try_lock(b, ofd, F_WRLCK, start + span, k.length));  // the next record
        if (k.record > 1) {
          EXPECT_TRUE(try_lock(b, ofd, F_WRLCK, start - k.length, k.length));
        }
        EXPECT_TRUE(try_lock(b, ofd, F_RDLCK, kSharingByte, 1));   // another shared open
        EXPECT_FALSE(try_lock(b, ofd, F_WRLCK, kSharingByte, 1));  // an exclusive open
        h.release();
        EXPECT_TRUE(granted_soon(b, ofd, F_WRLCK, start, span));
        EXPECT_TRUE(granted_soon(b, ofd, F_WRLCK, kSharingByte, 1));
      }
    }
    // The programs' own calls through mount B meet the same locks.
    Holder h(a, "ofd", {range('r', kSharingByte, 1), range('w', start, span)});
    ASSERT_TRUE(h.held());
    DosFile f = open_host_file(b, OpenMode::kReadWriteExisting, Share::kShared, k.length);
    const long last = k.record + k.count - 1;
    EXPECT_EQ(kPermissionDenied, error_of([&] { lock_record(f, last); }));
    EXPECT_EQ(kPermissionDenied, error_of([&] { lock_records(f, last, 2); }));
    EXPECT_EQ(0, error_of([&] {
                lock_records(f, last + 1, 2);
                unlock_records(f, last + 1, 2);
              }));
    EXPECT_EQ(kPermissionDenied, error_of([&] {
                open_host_file(b, OpenMode::kReadWriteExisting, Share::kExclusive, 0);
              }));
    close_dos_file(f);
  }
}

TEST(CrossMountLocks, AnExclusiveOpenShutsOutTheOtherMount) {
  REQUIRE_MOUNTS(m);
  SharedDir dir(m);
  const std::string a = dir.a("USERS"), b = dir.b("USERS");
  write_file(a, std::string(4000, 'u'));
  for (const char* holder_mode : {"ofd", "posix"}) {
    SCOPED_TRACE(holder_mode);
    // As UPDT opens the users file, the index writer an index file and a
    // conversion its journal.
    Holder h(a, holder_mode, {range('w', kSharingByte, 1)});
    ASSERT_TRUE(h.held());
    for (const bool ofd : {true, false}) EXPECT_FALSE(try_lock(b, ofd, F_RDLCK, kSharingByte, 1));
    EXPECT_TRUE(try_lock(b, true, F_WRLCK, 0, 400));  // the data itself is not locked
    EXPECT_EQ(kPermissionDenied,
              error_of([&] { open_host_file(b, OpenMode::kInput, Share::kShared, 400); }));
    h.release();
    EXPECT_TRUE(granted_soon(b, true, F_RDLCK, kSharingByte, 1));
  }
  // And the other way round: a shared open on B keeps A's exclusive open out.
  DosFile f = open_host_file(b, OpenMode::kInput, Share::kShared, 400);
  Holder h(a, "ofd", {range('w', kSharingByte, 1)});
  EXPECT_TRUE(h.refused());
  close_dos_file(f);
}

// --- Calls on the sample boards --------------------------------------------

std::map<std::string, std::string> files_below(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = read_file(e.path());
  return out;
}

ProcessResult run_on(const std::string& drive, const std::string& program,
                     const std::vector<std::string>& args, const std::string& input = "") {
  ProcessOptions o;
  o.cwd = drive + "/PCB/NODE1";
  o.input = input;
  o.env = {{"MIRA_DRIVE_C", drive}, {"MIRA_DEFAULT_DRIVE", "C"}, {"MIRA_FAKE_NOW", kFakeNow}};
  o.unset_env = {"MIRA_CONSOLE", "MIRA_TIME_SCALE"};
  o.timeout_ms = 60000;
  return run_process(program_path(program), args, o);
}

// One door call on node 1: the first conversion (on `convert_on`), the
// bridge and the door (on `bridge_on`), the post-door update (on
// `back_on`); each is the same board seen from one machine.
void call(const std::string& convert_on, const std::string& bridge_on, const std::string& back_on) {
  const std::string cfg = "-cC:\\PCB\\MIRABE1.CFG";
  ProcessResult r = run_on(convert_on, "miraconv", {cfg});
  ASSERT_EQ(0, r.exit_code) << r.out << r.err;
  r = run_on(bridge_on, "mirabend", {cfg}, "Y\r");
  ASSERT_EQ(0, r.exit_code) << r.out << r.err;
  ASSERT_TRUE(path_exists(bridge_on + "/PCB/NODE1/MIRABE01.GO") ||
              path_exists(bridge_on + "/PCB/NODE1/MIRABE.GO"))
      << r.out;
  r = run_on(bridge_on, "mira-door-standin", {"C:\\PCB\\NODE1\\PCBOARD.DAT"});
  ASSERT_EQ(0, r.exit_code) << r.out << r.err;
  r = run_on(back_on, "miraback", {cfg});
  ASSERT_EQ(0, r.exit_code) << r.out << r.err;
}

TEST(SampleBoards, ACallAcrossTheMountsLeavesWhatItLeavesOnLocalDisk) {
  REQUIRE_MOUNTS(m);
  SharedDir dir(m);
  fs::create_directories(dir.local());
  for (const char* board : {"opus110", "max100", "max102", "rbbs172"}) {
    SCOPED_TRACE(board);
    for (const std::string& out : {dir.local(), dir.a()}) {
      const ProcessResult r = run_process(program_path("mirasample"), {"--board", board, out});
      ASSERT_EQ(0, r.exit_code) << r.err;
    }
    const std::string local = dir.local(board);
    call(local, local, local);
    call(dir.b(board), dir.a(board), dir.b(board));
    const auto on_disk = files_below(local);
    const auto shared = files_below(dir.a(board));
    EXPECT_GT(on_disk.size(), 10u);
    for (const auto& [name, bytes] : on_disk) {
      const auto it = shared.find(name);
      ASSERT_NE(shared.end(), it) << name;
      EXPECT_TRUE(bytes == it->second) << name << " differs";
    }
    EXPECT_EQ(on_disk.size(), shared.size());
  }
}

// --- A lock held on one machine, the bridge on the other ------------------

class HeldLock : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!find_mounts(m_)) GTEST_SKIP() << "run through tests/netfs/netfs-volume (no mounts)";
    dir_ = std::make_unique<SharedDir>(m_);
    const ProcessResult r =
        run_process(program_path("mirasample"), {"--board", "max102", dir_->a()});
    ASSERT_EQ(0, r.exit_code) << r.err;
    ASSERT_EQ(0, run_on(dir_->a("max102"), "miraconv", {"-cC:\\PCB\\MIRABE1.CFG"}).exit_code);
  }
  // The bridge of node 1 on machine B, with its caller at the keyboard.
  RunningBridge start_bridge_on_b(const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env{{"MIRA_DRIVE_C", dir_->b("max102")},
                                           {"MIRA_DEFAULT_DRIVE", "C"},
                                           {"MIRA_FAKE_NOW", kFakeNow}};
    env.insert(extra.begin(), extra.end());
    return start_process(program_path("mirabend"), {"-cC:\\PCB\\MIRABE1.CFG"},
                         dir_->b("max102/PCB/NODE1"), env, {"MIRA_CONSOLE"}, "Y\r", false, {});
  }
  // Node 1's drop-file record, locked through machine A as the BBS there
  // would while it writes it.
  std::vector<std::string> drop_record_lock() const {
    return {range('r', kSharingByte, 1), range('w', 0, 180)};
  }
  std::string node_dir_on_a() const { return dir_->a("max102/PCB/NODE1"); }

  Mounts m_;
  std::unique_ptr<SharedDir> dir_;
};

TEST_F(HeldLock, TheBridgePausesUntilTheOtherMachineLetsGo) {
  Holder h(dir_->a("max102/BBS/LASTUS01.BBS"), "ofd", drop_record_lock());
  ASSERT_TRUE(h.held());
  RunningBridge bridge = start_bridge_on_b();
  // Held until the bridge has been refused: its pause message says so.
  EXPECT_TRUE(wait_for(bridge.console, kPause, bridge, 30000)) << bridge.console.bytes;
  h.release();
  finish(bridge, nullptr, 60000);
  EXPECT_EQ(0, bridge.exit_code);
  EXPECT_TRUE(path_exists(node_dir_on_a() + "/MIRABE01.GO")) << bridge.console.bytes;
  EXPECT_FALSE(path_exists(node_dir_on_a() + "/MIRABE01.ERR"));
  EXPECT_EQ(bridge.console.bytes.find(kPause), bridge.console.bytes.rfind(kPause));
  EXPECT_EQ(std::string::npos, bridge.console.bytes.find(kTimeout));
}

TEST_F(HeldLock, TheBridgeTimesOutWhileTheOtherMachineHoldsOn) {
  Holder h(dir_->a("max102/BBS/LASTUS01.BBS"), "posix", drop_record_lock());
  ASSERT_TRUE(h.held());
  // Held until the bridge has ended; its five seconds pass ten times faster.
  RunningBridge bridge = start_bridge_on_b({{"MIRA_TIME_SCALE", "10"}});
  finish(bridge, nullptr, 60000);
  h.release();
  EXPECT_EQ(0, bridge.exit_code);
  EXPECT_NE(std::string::npos, bridge.console.bytes.find(kPause)) << bridge.console.bytes;
  EXPECT_NE(std::string::npos, bridge.console.bytes.find(kTimeout)) << bridge.console.bytes;
  EXPECT_TRUE(path_exists(node_dir_on_a() + "/MIRABE01.ERR"));
  EXPECT_FALSE(path_exists(node_dir_on_a() + "/MIRABE01.GO"));
  EXPECT_NE(std::string::npos, read_file(dir_->a("max102/PCB/NODE1/DALVIG1.LOG")).find(kTimeout));
}

}  // namespace
}  // namespace mira::testing
