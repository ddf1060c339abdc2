// The soak: eight nodes of one multi-node Maximus 1.02 board take calls at
// the same time against the files they share (the users file, the PCBNDX
// index, the node status file and PWRD). Each node is a loop of real
// processes, as its door batch runs them: the BBS writes the node's LASTUS
// file for the next caller, mirabend takes the call (answered at the local
// keyboard), a stand-in door changes the caller's counters, and miraback
// carries them back. Every caller calls once, so each users record has one
// writer at a time; what is checked is that no update is lost, no record
// lands in another's place and none is torn.
//
// Afterwards every users record, every LASTUS file, node data file, node
// status record and activity log must hold exactly what the calls produced,
// worked out here from the inputs alone; files nobody writes must be as they
// were. The second and third soak hold a record lock at three of the
// bridge's lock sites in the middle of the run: until the bridge that meets
// it has paused, that is been refused at least once (it then goes on), and
// until that bridge has ended (it times out; nothing else is harmed). The
// holder goes by what the bridge shows, never by the clock, so the soaks
// do not depend on the speed of the machine or its file system. The fourth
// runs the nightly event (miraconv MID) over and over while the nodes take
// calls, and once more after them: it refreshes the fields it maps from the
// BBS user file and must lose none of the calls' other changes, nor put a
// record in another's place; every call must still be handed the caller's
// own record.
//
// Run under tests/netfs/netfs-volume (MIRA_NETFS_A and MIRA_NETFS_B set),
// the board lies on the network volume: nodes 1 to 4 reach it through one
// mount and nodes 5 to 8 through the other, as nodes on two machines, and
// the lock holder goes through the mount its node does not use.
//
// MIRA_SOAK_CALLS sets the calls per node (the sanitizer build runs fewer).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/bbs_records.h"
#include "common/bytes.h"
#include "common/index_file.h"
#include "common/mbf.h"
#include "common/node_status.h"
#include "common/pcboard_sys.h"
#include "common/text.h"
#include "common/users_record.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace mira::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kNodes = 8;
// The pinned wall clock of every run. A run lasts well under a minute, so
// every call begins and ends in minute 600 (10:00) of 14 March 1990.
constexpr const char* kFakeNow = "1990-03-14 10:00:05";
constexpr const char* kSessionDate = "031490";
constexpr const char* kLastCallDate = "900314";
constexpr int kMinuteOfDay = 600;

constexpr std::string_view kPause = "NetWork Pause...please be patient.";
constexpr std::string_view kTimeout = "NetWork file access timeout...";

int calls_per_node() {
  if (const char* s = std::getenv("MIRA_SOAK_CALLS")) {
    const int n = std::atoi(s);
    if (n >= 4) return n;
  }
  return MIRA_SOAK_DEFAULT_CALLS;
}

// --- Callers ---------------------------------------------------------------
//
// Call `call` (from 0) of node `node` (1 to 8) is made by caller number
// call * 8 + node - 1, so that neighbouring records belong to different
// nodes. Caller c owns users record c + c/10 + 1: every eleventh record
// belongs to nobody who calls and must come through byte for byte.

int caller_number(int node, int call) { return call * kNodes + node - 1; }
int record_of_caller(int c) { return c + c / 10 + 1; }
int record_of_call(int node, int call) { return record_of_caller(caller_number(node, call)); }

const char* const kFirstNames[26] = {"Adam", "Beth", "Carl", "Dora", "Emil", "Fay",  "Gus",
                                     "Hana", "Ivo",  "Jana", "Karl", "Lea",  "Max",  "Nora",
                                     "Otto", "Pia",  "Quin", "Rosa", "Sven", "Tara", "Uwe",
                                     "Vera", "Walt", "Xena", "Yves", "Zoe"};

std::string three_digits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", n);
  return text;
}

// Everything about the owner of a users record, and what the door does in
// the owner's call.
struct Caller {
  int record = 0;
  std::string lastus_name;  // as the BBS writes it; the users record holds it upper-cased
  std::string name;
  std::string city, bbs_city;  // as PCBoard holds it, and proper-cased for the BBS
  std::string password, bbs_password;
  int privilege = 0;  // Maximus privilege: PCBoard security level privilege + 20
  int minutes_left = 0;
  long today = 0, down = 0, up = 0;  // byte counters before the call
  int files_up = 0, files_down = 0;
  // The door's changes.
  long add_today = 0, add_down = 0, add_up = 0;
  int add_files_up = 0, add_files_down = 0;
  int page_length = 0;
  int remaining = 0, credit = 0;
};

Caller caller_of_record(int r) {
  Caller c;
  c.record = r;
  c.lastus_name = std::string(kFirstNames[r % 26]) + " Caller" + three_digits(r);
  c.name = upper_ascii(c.lastus_name);
  c.city = "NEW " + three_digits(r) + " TOWN";
  c.bbs_city = "New " + three_digits(r) + " town";
  c.password = "SECRET" + three_digits(r);
  c.bbs_password = "Secret" + three_digits(r);
  c.privilege = r % 10;
  c.minutes_left = 10 + (r * 7) % 50;
  c.today = 2048L * (r % 5);
  c.down = 4096L * r;
  c.up = 512L * r;  // r/2 KB: every other caller's total is a half to round
  c.files_up = r % 7;
  c.files_down = r % 9;
  c.add_today = 1024L * (r % 13) + 512;
  c.add_down = 1000L * r;
  c.add_up = 1536L * (r % 17);
  c.add_files_up = r % 3;
  c.add_files_down = 1 + r % 5;
  c.page_length = 10 + r % 50;
  c.remaining = c.minutes_left - 1;
  c.credit = r % 4;
  return c;
}

// In the soak with the nightly event the door leaves the byte counters as
// they are: MID sets them from the BBS user file, which knows nothing of the
// door, so where a call's counters ended would depend on the timing.
Caller caller_in_soak(int r, bool nightly) {
  Caller c = caller_of_record(r);
  if (nightly) c.add_today = c.add_down = c.add_up = 0;
  return c;
}

// PWRD allows each security level 20 to 29 its own time.
int allowed_minutes(int level) { return 30 + 4 * (level - 20); }

// Kilobytes of a byte count, rounded to the nearest, a half to the even one.
std::int16_t kilobytes(long bytes) {
  return static_cast<std::int16_t>(std::nearbyint(static_cast<double>(bytes) / 1024.0));
}

void put_counter(Bytes& rec, Field f, long bytes) {
  const auto mbf = encode_mbf_double(static_cast<double>(bytes));
  std::copy(mbf.begin(), mbf.end(), rec.begin() + f.offset);
}

// A BBS text field as the updater fills it: the text, 25 zero bytes, cut to
// the field or filled up with blanks.
void put_bbs_text(Bytes& rec, Field f, const std::string& text) {
  std::string fill = text + std::string(25, '\0');
  fill.resize(static_cast<std::size_t>(f.width), ' ');
  std::copy(fill.begin(), fill.end(), rec.begin() + f.offset);
}

// --- Records: as written before the soak, and as the calls leave them -------

Bytes initial_users_record(const Caller& c) {
  Bytes rec(kUsersRecordSize);
  for (std::size_t j = 0; j < rec.size(); ++j)
    rec[j] = static_cast<std::uint8_t>(c.record * 31 + static_cast<int>(j) * 7);
  std::uint8_t* p = rec.data();
  put_text(p, kUserName, c.name);
  put_text(p, kUserCity, c.city);
  put_text(p, kUserPassword, c.password);
  put_text(p, kUserLastCallDate, "900101");
  put_u8(p, kUserSecurity, 10);
  put_u8(p, kUserPageLength, 23);
  put_i16(p, kUserFilesUploaded, static_cast<std::int16_t>(c.files_up));
  put_i16(p, kUserFilesDownloaded, static_cast<std::int16_t>(c.files_down));
  put_counter(rec, kUserBytesToday, c.today);
  put_counter(rec, kUserBytesDownloaded, c.down);
  put_counter(rec, kUserBytesUploaded, c.up);
  put_i16(p, kUserMinutesUsed, 77);
  return rec;
}

// After a call handed over to the door: the bridge set the level from the
// privilege and cleared the minutes used; the door changed the counters and
// the page length; the updater dated the record (Maximus 1.02 adds no
// minutes).
Bytes users_record_after_call(const Caller& c) {
  Bytes rec = initial_users_record(c);
  std::uint8_t* p = rec.data();
  put_u8(p, kUserSecurity, static_cast<std::uint8_t>(20 + c.privilege));
  put_text(p, kUserLastCallDate, kLastCallDate);
  put_i16(p, kUserMinutesUsed, 0);
  put_u8(p, kUserPageLength, static_cast<std::uint8_t>(c.page_length));
  put_i16(p, kUserFilesUploaded, static_cast<std::int16_t>(c.files_up + c.add_files_up));
  put_i16(p, kUserFilesDownloaded, static_cast<std::int16_t>(c.files_down + c.add_files_down));
  put_counter(rec, kUserBytesToday, c.today + c.add_today);
  put_counter(rec, kUserBytesDownloaded, c.down + c.add_down);
  put_counter(rec, kUserBytesUploaded, c.up + c.add_up);
  return rec;
}

// The LASTUS record the BBS writes for a local caller: name, time left,
// privilege and speed 0; every other byte a marker of the caller.
Bytes lastus_written(const Caller& c) {
  Bytes rec(kMaxLastusSize);
  for (std::size_t j = 0; j < rec.size(); ++j)
    rec[j] = static_cast<std::uint8_t>(0x80 | ((c.record + static_cast<int>(j)) & 0x7f));
  std::uint8_t* p = rec.data();
  put_text_filled(p, kMaxName, c.lastus_name, 0);
  put_i16(p, kMaxTimeFigure, static_cast<std::int16_t>(c.minutes_left));
  put_i16(p, kMaxPrivilege, static_cast<std::int16_t>(c.privilege));
  put_i16(p, kMaxLastusSpeed, 0);
  return rec;
}

// The LASTUS record after the updater. The minutes in the door are the
// minute of the day less the logon minute the bridge wrote, which is the
// start minute less the minutes already used by PCBoard's reckoning
// (allowed - left). Maximus 1.02 keeps its own time figure.
Bytes lastus_after_call(const Caller& c) {
  Bytes rec = lastus_written(c);
  std::uint8_t* p = rec.data();
  const int logon_minute = kMinuteOfDay - (allowed_minutes(20 + c.privilege) - c.minutes_left);
  put_bbs_text(rec, kMaxCity, c.bbs_city);
  put_bbs_text(rec, kMaxPassword, c.bbs_password);
  put_i16(p, kMaxKbToday, kilobytes(c.today + c.add_today));
  put_i16(p, kMaxKbUploaded, kilobytes(c.up + c.add_up));
  put_i16(p, kMaxKbDownloaded, kilobytes(c.down + c.add_down));
  put_i16(p, kMaxMinutesUsed, static_cast<std::int16_t>(kMinuteOfDay - logon_minute));
  put_u8(p, kMaxPageLength, static_cast<std::uint8_t>(c.page_length));
  return rec;
}

// The BBS's own record of a caller (Maximus 1.02 USER.BBS) in the soak with
// the nightly event: what MID maps from it agrees with the users record
// before the soak, apart from the level the BBS gives, the page length the
// door sets and the kilobyte counters.
std::string phone_of(const Caller& c) { return "555-" + three_digits(c.record) + "-0000"; }
std::int16_t calls_of(const Caller& c) {
  return get_i16(initial_users_record(c).data(), kUserCalls);
}

Bytes bbs_user_record(const Caller& c) {
  Bytes rec(kMaxUserSize, 0);
  std::uint8_t* p = rec.data();
  put_text_filled(p, kMaxName, c.lastus_name, 0);
  put_text_filled(p, kMaxCity, c.city, 0);
  put_text_filled(p, kMaxPassword, c.password, 0);
  put_text(p, kMaxPhone, phone_of(c));
  put_i16(p, kMaxCalls, calls_of(c));
  put_i16(p, kMaxPrivilege, static_cast<std::int16_t>(c.privilege));
  put_u8(p, kMaxPageLength, static_cast<std::uint8_t>(c.page_length));
  put_i16(p, kMaxKbToday, kilobytes(c.today));
  put_i16(p, kMaxKbDownloaded, kilobytes(c.down));
  put_i16(p, kMaxKbUploaded, kilobytes(c.up));
  return rec;
}

// A users record after MID: the fields it maps from the BBS user record, the
// default conference (PCBOARD.DAT line 107) added; everything else as it was.
Bytes after_nightly_update(Bytes rec, const Caller& c) {
  std::uint8_t* p = rec.data();
  put_text(p, kUserName, c.name);
  put_text(p, kUserCity, c.city);
  put_text(p, kUserPassword, c.password);
  put_text(p, kUserPhone, phone_of(c));
  put_u8(p, kUserSecurity, static_cast<std::uint8_t>(20 + c.privilege));
  put_i16(p, kUserCalls, calls_of(c));
  put_u8(p, kUserPageLength, static_cast<std::uint8_t>(c.page_length));
  put_counter(rec, kUserBytesToday, 1024L * kilobytes(c.today));
  put_counter(rec, kUserBytesDownloaded, 1024L * kilobytes(c.down));
  put_counter(rec, kUserBytesUploaded, 1024L * kilobytes(c.up));
  put_i16(p, kUserMinutesUsed, 0);
  p[kUserConferences.offset] |= 1;
  return rec;
}

Bytes freed_node_status(int node) {
  Bytes rec(kNodeStatusSize, ' ');
  put_text(rec.data(), kNodeText, " " + std::to_string(node));
  return rec;
}

std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

// "record 17: offset 115 is 0x00, expected 0x48" for the first difference.
std::string first_difference(const std::string& what, const Bytes& expected, const Bytes& got) {
  if (expected.size() != got.size())
    return what + ": " + std::to_string(got.size()) + " bytes, expected " +
           std::to_string(expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] != got[i]) {
      char text[80];
      std::snprintf(text, sizeof text, ": offset %zu is 0x%02x, expected 0x%02x", i, got[i],
                    expected[i]);
      return what + text;
    }
  }
  return {};
}

// --- The board ---------------------------------------------------------------
//
// The temporary directory is drive C:.
//   PCB\     USERS, PCBNDX.x, PWRD, NODES: shared by all nodes
//   BBS\     USER.BBS (the BBS user file) and LASTUSnn.BBS, one per node
//   DOOR\    the work directory: DALVIGn.DTA and DALVIGn.LOG of every node
//   NODEn\   node n's PCBOARD.DAT (its PCBOARD.SYS lies beside it), its
//            configuration MIRABE.CFG; the current directory of its runs,
//            so its flag files too

// Where the board lies: a temporary directory, or a directory on the
// network volume seen through its two mounts.
class Place {
 public:
  Place() {
    const char* a = std::getenv("MIRA_NETFS_A");
    const char* b = std::getenv("MIRA_NETFS_B");
    if (a == nullptr || b == nullptr) {
      local_ = std::make_unique<TempDir>();
      a_ = b_ = local_->path();
      return;
    }
    std::string tmpl = std::string(a) + "/soak-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    a_ = tmpl;
    b_ = std::string(b) + "/" + std::filesystem::path(tmpl).filename().string();
  }
  ~Place() {
    std::error_code ec;
    if (!local_) std::filesystem::remove_all(a_, ec);
  }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  // The board as nodes 1 to 4 (and this test) see it, and as nodes 5 to 8 do.
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }

 private:
  std::unique_ptr<TempDir> local_;
  std::string a_, b_;
};

class Board {
 public:
  // With `nightly` the BBS user file holds each caller's record, for MID.
  Board(int callers, bool nightly) : records_(record_of_caller(callers)), nightly_(nightly) {
    for (const char* d : {"PCB", "BBS", "DOOR"}) std::filesystem::create_directory(path(d));
    for (int node = 1; node <= kNodes; ++node) {
      std::filesystem::create_directory(path(node_dir(node)));
      write_node_files(node);
    }
    write_shared_files();
  }

  int records() const { return records_; }
  std::string path(const std::string& relative) const { return root() + "/" + relative; }
  // The board as node `node` sees it, and as another machine's program does.
  const std::string& root_of(int node) const { return node <= kNodes / 2 ? dir_.a() : dir_.b(); }
  const std::string& other_root(int node) const { return node <= kNodes / 2 ? dir_.b() : dir_.a(); }
  std::string node_path(int node, const std::string& relative) const {
    return root_of(node) + "/" + relative;
  }
  static std::string node_dir(int node) { return "NODE" + std::to_string(node); }
  static std::string tag(int node) { return "0" + std::to_string(node); }
  static std::string lastus(int node) { return "BBS/LASTUS" + tag(node) + ".BBS"; }
  const std::string& root() const { return dir_.a(); }
  // Files no program may change, with their bytes.
  const std::map<std::string, std::string>& fixed_files() const { return fixed_; }

 private:
  void keep(const std::string& relative, const std::string& bytes) {
    write_file(path(relative), bytes);
    fixed_[relative] = bytes;
  }

  void write_node_files(int node) {
    std::map<int, std::string> lines = {{28, "C:\\PCB\\"},
                                        {29, "C:\\PCB\\USERS"},
                                        {32, "C:\\PCB\\PWRD"},
                                        {41, "C:\\PCB\\NODES"},
                                        {52, "COM1"},
                                        {53, "19200"},
                                        {54, " 0"},
                                        {57, " 0"},
                                        {90, "-1"},
                                        {91, std::to_string(node)},
                                        {107, "X"},
                                        {112, " 0"},
                                        {113, "04:30"},
                                        {116, " 0"}};
    std::vector<std::string> dat;
    for (int n = 1; n <= 116; ++n)
      dat.push_back(lines.count(n) ? lines[n] : "PCBOARD LINE " + std::to_string(n));
    const std::string dir = node_dir(node);
    keep(dir + "/PCBOARD.DAT", crlf_lines(dat));
    keep(dir + "/MIRABE.CFG",
         crlf_lines({"C:\\DOOR", "C:\\BBS\\USER.BBS", "C:\\" + dir + "\\PCBOARD.DAT", "3"}));
    write_file(path("DOOR/DALVIG" + std::to_string(node) + ".DTA"), crlf_lines({"0", "012990"}));
  }

  void write_shared_files() {
    std::string users;
    std::map<char, std::string> index;
    // Each index file lists its names from the highest record down.
    for (int r = records_; r >= 1; --r) {
      const Caller c = caller_of_record(r);
      Bytes entry(kIndexEntrySize);
      put_i16(entry.data(), kIndexRecordNumber, static_cast<std::int16_t>(r));
      put_text(entry.data(), kIndexName, c.name);
      index[c.name[0]] += as_string(entry);
    }
    for (int r = 1; r <= records_; ++r)
      users += as_string(initial_users_record(caller_of_record(r)));
    write_file(path("PCB/USERS"), users);
    for (const auto& [letter, entries] : index) keep(std::string("PCB/PCBNDX.") + letter, entries);
    std::vector<std::string> pwrd;
    for (int level = 20; level <= 29; ++level)
      pwrd.push_back("LEVEL" + std::to_string(level) + "," + std::to_string(level) + "," +
                     std::to_string(allowed_minutes(level)) + "," + std::to_string(100 * level));
    keep("PCB/PWRD", crlf_lines(pwrd));
    // Every node busy with some earlier caller.
    std::string nodes;
    for (int node = 1; node <= kNodes; ++node)
      nodes += "X " + std::to_string(node) + " " + std::string(kNodeStatusSize - 4, 'Q');
    write_file(path("PCB/NODES"), nodes);
    std::string bbs_users;
    for (int r = 1; r <= records_; ++r)
      bbs_users += nightly_ ? as_string(bbs_user_record(caller_of_record(r)))
                            : std::string(kMaxUserSize, static_cast<char>(r));
    keep("BBS/USER.BBS", bbs_users);
    // MID rebuilds the index: the files are checked against what it writes.
    if (nightly_)
      for (const auto& [letter, entries] : index) fixed_.erase(std::string("PCB/PCBNDX.") + letter);
  }

  Place dir_;
  int records_;
  bool nightly_;
  std::map<std::string, std::string> fixed_;
};

// --- A lock held by another program -----------------------------------------

struct LockTarget {
  std::string file;  // under the board
  long record = 0;
  int length = 0;
};

// In the lock soaks a neighbour locks, at the middle call of three nodes,
// the record that node's bridge locks next: the drop file's record (node 2,
// locked after it is read), the node status record (node 3, locked after it
// is read) and the users record of the node's previous caller (node 5,
// locked before it is read). No other node's runs touch these records.
std::optional<LockTarget> lock_target(int node, int middle_call) {
  switch (node) {
    case 2:
      return LockTarget{Board::lastus(2), 1, kMaxLastusSize};
    case 3:
      return LockTarget{"PCB/NODES", 3, kNodeStatusSize};
    case 5:
      return LockTarget{"PCB/USERS", record_of_call(5, middle_call - 1), kUsersRecordSize};
    default:
      return std::nullopt;
  }
}

// Another program holding a lock: soak_locker, which holds it until its
// standard input ends.
struct Locker {
  pid_t pid = -1;
  int hold = -1;  // its standard input
};

// Starts soak_locker and returns it once it holds the lock, or with pid -1
// and `problem` set.
Locker start_locker(const std::string& host_file, const LockTarget& t, std::string& problem) {
  int out[2], in[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
    problem = "no pipe for the locker";
    return {};
  }
  std::vector<std::string> args = {program_path("soak_locker"), host_file, std::to_string(t.record),
                                   std::to_string(t.length)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  Locker l;
  const int rc = posix_spawn(&l.pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(in[0]);
  l.hold = in[1];
  std::string said;
  if (rc == 0) {
    pollfd p{out[0], POLLIN, 0};
    while (said.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
      char buf[64];
      const ssize_t got = ::read(out[0], buf, sizeof buf);
      if (got <= 0) break;
      said.append(buf, static_cast<std::size_t>(got));
    }
  }
  ::close(out[0]);
  if (said != "locked\n") {
    problem = "the locker did not take its lock on " + t.file;
    ::close(l.hold);
    if (rc == 0) ::waitpid(l.pid, nullptr, 0);
    return {};
  }
  return l;
}

// Lets go of the lock and waits until the locker has ended.
void release(Locker& l) {
  if (l.pid < 0) return;
  ::close(l.hold);
  ::waitpid(l.pid, nullptr, 0);
  l = {};
}

// --- One node's calls ---------------------------------------------------------

enum class Hold {
  kNone,
  kUntilPaused,  // until the bridge that meets the lock has been refused
  kUntilEnded,   // until that bridge has ended (timed out)
};

// What else happens on the board while the nodes take their calls.
struct LockPlan {
  Hold hold = Hold::kNone;
  int middle_call = 0;
  bool nightly = false;  // miraconv MID runs over and over, and once after the calls
};

struct CallOutcome {
  bool handed_over = false;  // MIRABEnn.GO
  bool error = false;        // MIRABEnn.ERR
  bool paused = false;       // the bridge showed the network pause
};

struct NodeReport {
  std::vector<CallOutcome> calls;
  std::vector<std::string> problems;
};

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

ProcessOptions run_options(const Board& board, int node) {
  ProcessOptions options;
  options.cwd = board.node_path(node, Board::node_dir(node));
  options.env = {{"MIRA_DRIVE_C", board.root_of(node)}, {"MIRA_FAKE_NOW", kFakeNow}};
  options.unset_env = {"MIRA_CONSOLE", "MIRA_DEFAULT_DRIVE", "MIRA_TIME_SCALE"};
  return options;
}

std::vector<std::string> flag_files(const Board& board, int node) {
  std::vector<std::string> names;
  for (const auto& e :
       std::filesystem::directory_iterator(board.node_path(node, Board::node_dir(node)))) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("MIRABE") && name != "MIRABE.CFG") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The node's door batch, call after call: delete the flag files, write the
// LASTUS file, run the bridge; on ".go" the door and the updater. After
// ".ret" or ".err" the batch goes back to the BBS without either: PCBOARD.SYS
// and the node data file still describe the node's previous caller, whose
// profile the updater would write into this caller's LASTUS file.
void run_node(const Board& board, int node, int calls, const LockPlan& plan, NodeReport& report) {
  const std::string tag = Board::tag(node);
  const std::string node_dir = board.node_path(node, Board::node_dir(node));
  const std::string config = "-cC:\\" + Board::node_dir(node) + "\\MIRABE.CFG";
  const std::optional<LockTarget> target =
      plan.hold != Hold::kNone ? lock_target(node, plan.middle_call) : std::nullopt;
  Locker locker;
  for (int call = 0; call < calls; ++call) {
    const Caller c = caller_in_soak(record_of_call(node, call), plan.nightly);
    const std::string which =
        "node " + std::to_string(node) + " call " + std::to_string(call) + ": ";
    auto problem = [&](const std::string& text) { report.problems.push_back(which + text); };
    if (target && call == plan.middle_call) {
      std::string why;
      locker = start_locker(board.other_root(node) + "/" + target->file, *target, why);
      if (locker.pid < 0) problem(why);
    }
    for (const char* ext : {".GO", ".RET", ".ERR"})
      std::filesystem::remove(node_dir + "/MIRABE" + tag + ext);
    write_bytes(board.node_path(node, Board::lastus(node)), lastus_written(c));

    ProcessOptions options = run_options(board, node);
    options.input = "Y\r";
    if (plan.hold == Hold::kUntilPaused && locker.pid > 0) {
      options.on_output = [&](const std::string& out) {
        if (contains(out, kPause)) release(locker);
      };
    }
    const ProcessResult bridge = run_process(program_path("mirabend"), {config, "MULTI"}, options);
    release(locker);
    CallOutcome outcome;
    outcome.paused = contains(bridge.out, kPause);
    const std::vector<std::string> flags = flag_files(board, node);
    if (bridge.exit_code != 0) problem("mirabend ended with " + std::to_string(bridge.exit_code));
    if (flags == std::vector<std::string>{"MIRABE" + tag + ".GO"}) {
      outcome.handed_over = true;
      if (!contains(bridge.out, "Now loading, please wait...")) problem("no hand-over shown");
    } else if (flags == std::vector<std::string>{"MIRABE" + tag + ".ERR"}) {
      outcome.error = true;
      if (!contains(bridge.out, kTimeout))
        problem("an error other than the time-out:\n" + bridge.out);
    } else {
      std::string names;
      for (const auto& f : flags) names += " " + f;
      problem("flag files:" + names + "\n" + bridge.out);
    }
    report.calls.push_back(outcome);
    if (!outcome.handed_over) {
      const Bytes lastus = read_bytes(board.node_path(node, Board::lastus(node)));
      const std::string diff = first_difference("LASTUS untouched", lastus_written(c), lastus);
      if (!diff.empty()) problem(diff);
      continue;
    }

    const ProcessResult door = run_process(
        program_path("soak_door"),
        {node_dir + "/PCBOARD.SYS", board.node_path(node, "PCB/USERS"), std::to_string(node),
         std::to_string(c.add_today), std::to_string(c.add_down), std::to_string(c.add_up),
         std::to_string(c.add_files_up), std::to_string(c.add_files_down),
         std::to_string(c.page_length), std::to_string(c.remaining), std::to_string(c.credit)});
    if (door.exit_code != 0 || door.out != "record " + std::to_string(c.record) + "\n")
      problem("door: " + door.out + door.err);

    const ProcessResult back =
        run_process(program_path("miraback"), {config}, run_options(board, node));
    if (back.exit_code != 0 || !contains(back.out, "has updated the USER file") ||
        contains(back.out, "Error") || contains(back.out, "Illegal"))
      problem("miraback: " + back.out);
    const Bytes lastus = read_bytes(board.node_path(node, Board::lastus(node)));
    const std::string diff = first_difference("LASTUS", lastus_after_call(c), lastus);
    if (!diff.empty()) problem(diff);
  }
}

// --- The soak and what it must leave ----------------------------------------

struct Soak {
  std::vector<NodeReport> nodes;
  double seconds = 0;
  int nightly_runs = 0;  // MID runs that ended while the nodes took calls
  std::vector<std::string> nightly_problems;
};

// One run of the nightly event, with node 1's configuration (all nodes share
// the users file, its index and the BBS user file); empty when it went well.
std::string run_nightly_update(const Board& board, int records) {
  ProcessOptions options = run_options(board, 1);
  options.cwd = board.path("DOOR");
  const ProcessResult r = run_process(
      program_path("miraconv"), {"-cC:\\" + Board::node_dir(1) + "\\MIRABE.CFG", "MID"}, options);
  const std::string done = "Conversion of " + std::to_string(records) + " records was successful.";
  if (r.exit_code != 0 || !contains(r.out, done) || contains(r.out, "rror"))
    return "MID: " + r.out + r.err;
  return {};
}

Soak run_soak(const Board& board, int calls, const LockPlan& plan) {
  Soak soak;
  soak.nodes.resize(kNodes);
  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> calls_done = false;
  std::thread nightly;
  if (plan.nightly) {
    nightly = std::thread([&] {
      while (!calls_done) {
        const std::string problem = run_nightly_update(board, board.records());
        if (!problem.empty()) soak.nightly_problems.push_back(problem);
        if (!calls_done) ++soak.nightly_runs;
      }
    });
  }
  std::vector<std::thread> threads;
  for (int node = 1; node <= kNodes; ++node)
    threads.emplace_back(run_node, std::cref(board), node, calls, std::cref(plan),
                         std::ref(soak.nodes[static_cast<std::size_t>(node - 1)]));
  for (auto& t : threads) t.join();
  calls_done = true;
  if (plan.nightly) {
    nightly.join();
    const std::string problem = run_nightly_update(board, board.records());
    if (!problem.empty()) soak.nightly_problems.push_back(problem);
  }
  soak.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return soak;
}

const CallOutcome& outcome(const Soak& soak, int node, int call) {
  return soak.nodes[static_cast<std::size_t>(node - 1)].calls[static_cast<std::size_t>(call)];
}

// (node, call) pairs of the calls with a property.
using Calls = std::set<std::pair<int, int>>;
template <typename Pred>
Calls calls_where(const Soak& soak, Pred pred) {
  Calls found;
  for (int node = 1; node <= kNodes; ++node) {
    const auto& calls = soak.nodes[static_cast<std::size_t>(node - 1)].calls;
    for (int call = 0; call < static_cast<int>(calls.size()); ++call)
      if (pred(calls[static_cast<std::size_t>(call)])) found.insert({node, call});
  }
  return found;
}

void print_figures(const char* name, const Soak& soak) {
  int calls = 0;
  for (const auto& n : soak.nodes) calls += static_cast<int>(n.calls.size());
  const auto waits = calls_where(soak, [](const CallOutcome& o) { return o.paused; }).size();
  const auto timeouts = calls_where(soak, [](const CallOutcome& o) { return o.error; }).size();
  std::printf(
      "[ soak     ] %s: %d nodes, %d calls, %zu lock waits, %zu time-outs, %.2f s, "
      "%.0f calls/s\n",
      name, kNodes, calls, waits, timeouts, soak.seconds, calls / soak.seconds);
}

// Everything the soak leaves on the board, against what its calls produce.
void expect_board_holds_what_the_calls_produced(const Board& board, const Soak& soak, int calls,
                                                bool nightly = false) {
  for (std::size_t i = 0; i < soak.nightly_problems.size() && i < 5; ++i)
    ADD_FAILURE() << soak.nightly_problems[i];
  for (const NodeReport& node : soak.nodes) {
    for (std::size_t i = 0; i < node.problems.size() && i < 5; ++i)
      ADD_FAILURE() << node.problems[i];
    EXPECT_EQ(0u, node.problems.size()) << "problems in the calls of a node";
    ASSERT_EQ(static_cast<std::size_t>(calls), node.calls.size());
  }

  // The users file: every record whole and in its place.
  std::map<int, const CallOutcome*> call_of_record;
  for (int node = 1; node <= kNodes; ++node)
    for (int call = 0; call < calls; ++call)
      call_of_record[record_of_call(node, call)] = &outcome(soak, node, call);
  const Bytes users = read_bytes(board.path("PCB/USERS"));
  ASSERT_EQ(static_cast<std::size_t>(board.records()) * kUsersRecordSize, users.size());
  int wrong = 0;
  for (int r = 1; r <= board.records(); ++r) {
    const Caller c = caller_in_soak(r, nightly);
    const auto it = call_of_record.find(r);
    const bool called = it != call_of_record.end() && it->second->handed_over;
    Bytes expected = called ? users_record_after_call(c) : initial_users_record(c);
    if (nightly) expected = after_nightly_update(expected, c);
    const Bytes got(users.begin() + (r - 1) * kUsersRecordSize,
                    users.begin() + r * kUsersRecordSize);
    const std::string diff = first_difference(
        "users record " + std::to_string(r) + (called ? "" : " (no call)"), expected, got);
    if (!diff.empty() && ++wrong <= 5) ADD_FAILURE() << diff;
  }
  EXPECT_EQ(0, wrong) << "users records not as their calls left them";

  // Every node free again, and no record beyond the eight.
  std::string nodes;
  for (int node = 1; node <= kNodes; ++node) nodes += as_string(freed_node_status(node));
  EXPECT_EQ(nodes, read_file(board.path("PCB/NODES")));

  for (int node = 1; node <= kNodes; ++node) {
    SCOPED_TRACE("node " + std::to_string(node));
    // The node data file names the node's last caller handed to the door.
    int last = 0;
    int errors = 0;
    for (int call = 0; call < calls; ++call) {
      if (outcome(soak, node, call).handed_over) last = record_of_call(node, call);
      if (outcome(soak, node, call).error) ++errors;
    }
    const std::string n = std::to_string(node);
    EXPECT_EQ(crlf_lines({std::to_string(last), kSessionDate}),
              read_file(board.path("DOOR/DALVIG" + n + ".DTA")));
    // PCBOARD.SYS beside the node's PCBOARD.DAT is that caller's, as the
    // door left it.
    const Caller c = caller_in_soak(last, nightly);
    const Bytes sys = read_bytes(board.path(Board::node_dir(node) + "/PCBOARD.SYS"));
    ASSERT_EQ(static_cast<std::size_t>(kPcboardSysSize), sys.size());
    EXPECT_EQ(c.record, get_i16(sys.data(), kSysUserRecord));
    EXPECT_EQ(node, get_u8(sys.data(), kSysNodeNumber));
    EXPECT_EQ(c.name, trim_right_blanks(get_text(sys.data(), kSysFullName)));
    EXPECT_EQ(c.remaining, get_i16(sys.data(), kSysMinutesRemaining));
    EXPECT_EQ(c.credit, get_i16(sys.data(), kSysTimeCredit));
    // The log holds a time-out line for each run that ended in ".err", and
    // nothing else.
    std::string timeouts;
    for (int i = 0; i < errors; ++i)
      timeouts += "D03-14-1990 T10:00:[0-5][0-9]NetWork file access timeout\\.\\.\\.\r\n";
    const std::string log = read_file(board.path("DOOR/DALVIG" + n + ".LOG"));
    EXPECT_TRUE(std::regex_match(log, std::regex(timeouts))) << log;
  }

  // Files no program writes are as they were, and no file came or went.
  std::set<std::string> expected_files = {"PCB/USERS", "PCB/NODES"};
  for (const auto& [relative, bytes] : board.fixed_files()) {
    expected_files.insert(relative);
    EXPECT_EQ(bytes, read_file(board.path(relative))) << relative;
  }
  if (nightly) {
    // MID's index: a file for every letter, each caller's entry in record
    // order in the file of the name's initial.
    std::map<char, std::string> index;
    for (char letter = 'A'; letter <= 'Z'; ++letter) index[letter];
    for (int r = 1; r <= board.records(); ++r) {
      const Caller c = caller_of_record(r);
      Bytes entry(kIndexEntrySize);
      put_i16(entry.data(), kIndexRecordNumber, static_cast<std::int16_t>(r));
      put_text(entry.data(), kIndexName, c.name);
      index[c.name[0]] += as_string(entry);
    }
    for (const auto& [letter, entries] : index) {
      const std::string relative = std::string("PCB/PCBNDX.") + letter;
      expected_files.insert(relative);
      EXPECT_EQ(entries, read_file(board.path(relative))) << relative;
    }
  }
  for (int node = 1; node <= kNodes; ++node) {
    const std::string n = std::to_string(node);
    const std::string dir = Board::node_dir(node);
    expected_files.insert({Board::lastus(node), "DOOR/DALVIG" + n + ".DTA",
                           "DOOR/DALVIG" + n + ".LOG", dir + "/PCBOARD.SYS",
                           dir + "/MIRABE" + Board::tag(node) + ".GO"});
  }
  std::set<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(board.root()))
    if (e.is_regular_file())
      files.insert(std::filesystem::relative(e.path(), board.root()).string());
  EXPECT_EQ(expected_files, files);
}

TEST(Soak, EightNodesAtOnceLeaveEveryRecordAsItsCallsMadeIt) {
  const int calls = calls_per_node();
  const Board board(kNodes * calls, false);
  const Soak soak = run_soak(board, calls, LockPlan{});
  print_figures("no lock", soak);
  expect_board_holds_what_the_calls_produced(board, soak, calls);
  EXPECT_EQ(Calls{}, calls_where(soak, [](const CallOutcome& o) { return !o.handed_over; }));
  EXPECT_EQ(Calls{}, calls_where(soak, [](const CallOutcome& o) { return o.paused; }));
}

TEST(Soak, ARecordLockHeldUntilTheBridgePausesIsWaitedForAndEveryCallCompletes) {
  const int calls = calls_per_node();
  const Board board(kNodes * calls, false);
  const LockPlan plan{Hold::kUntilPaused, calls / 2};
  const Soak soak = run_soak(board, calls, plan);
  print_figures("lock until paused", soak);
  expect_board_holds_what_the_calls_produced(board, soak, calls);
  EXPECT_EQ(Calls{}, calls_where(soak, [](const CallOutcome& o) { return !o.handed_over; }));
  // Only the runs that met a lock paused: the middle call of nodes 2, 3, 5.
  const Calls met = {{2, plan.middle_call}, {3, plan.middle_call}, {5, plan.middle_call}};
  EXPECT_EQ(met, calls_where(soak, [](const CallOutcome& o) { return o.paused; }));
}

TEST(Soak, ARecordLockHeldUntilTheBridgeEndsTimesOutOnlyTheRunsThatMetIt) {
  const int calls = calls_per_node();
  const Board board(kNodes * calls, false);
  const LockPlan plan{Hold::kUntilEnded, calls / 2};
  const Soak soak = run_soak(board, calls, plan);
  print_figures("lock until ended", soak);
  expect_board_holds_what_the_calls_produced(board, soak, calls);
  // The middle call of each locked node gives up after five seconds; the
  // lock is gone before the node's next call.
  const Calls met = {{2, plan.middle_call}, {3, plan.middle_call}, {5, plan.middle_call}};
  EXPECT_EQ(met, calls_where(soak, [](const CallOutcome& o) { return !o.handed_over; }));
  EXPECT_EQ(met, calls_where(soak, [](const CallOutcome& o) { return o.error; }));
  EXPECT_EQ(met, calls_where(soak, [](const CallOutcome& o) { return o.paused; }));
}

TEST(Soak, TheNightlyEventDuringTheCallsLosesNoUpdateAndMixesNoRecords) {
  const int calls = calls_per_node();
  const Board board(kNodes * calls, true);
  LockPlan plan;
  plan.nightly = true;
  const Soak soak = run_soak(board, calls, plan);
  print_figures("nightly MID", soak);
  std::printf("[ soak     ] nightly MID: %d runs during the calls\n", soak.nightly_runs);
  EXPECT_LE(1, soak.nightly_runs);
  // The date of last call (miraback) and the file counts (the door) are no
  // field MID maps: a run that met them between its read and its write
  // would have put the old values back.
  expect_board_holds_what_the_calls_produced(board, soak, calls, true);
  EXPECT_EQ(Calls{}, calls_where(soak, [](const CallOutcome& o) { return !o.handed_over; }));
}

}  // namespace
}  // namespace mira::testing
