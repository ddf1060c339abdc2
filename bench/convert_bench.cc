// convert_bench: times miraconv on generated boards. For each BBS type and
// for 4,096 and 32,767 users it builds a BBS user file in a temporary
// directory and times, with the output going to /dev/null:
//   full  the full conversion into an empty users file;
//   MID   the refresh in place of the file the full conversion left;
//   UPDT  the rebuild after every eighth user was deleted and as many new
//         users were added at the end (most users move, an eighth is new).
// Each time is the median of three runs. Beside them, in the same run, a cp
// of the users file's bytes and the durable floor: the least a conversion
// that replaces the users file and its index all or nothing must do (read
// the BBS user file; write and fsync a users file and 26 index files beside
// their targets, and a journal naming them; rename them into place; delete
// the journal; fsync the directory at each step), done in a plain loop;
// each mode's time is printed as a multiple of both, and UPDT's as a
// multiple of the full conversion's.
// One more UPDT run puts every user under one initial (one index file holds
// every name). Prints the peak resident memory of the converter. UPDT at
// 32,767 users is run once more under strace -c -f (when strace is on PATH)
// from the same files, for its system calls per user; without strace, the
// read and write calls the kernel counted for it (/proc/PID/io). Beside it,
// what one exclusive open of an index file per user would cost: the calls of
// 32,767 such opens alone, in a plain loop, with their ratio to the same
// run's cp. Last, mirasample writes the four sample boards for 32,767 users.
//
// Usage: convert_bench [path of miraconv] [path of mirasample]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Layout {
  const char* label;
  const char* code;
  int size;
  int name, city, password;  // offsets
};
constexpr Layout kTypes[] = {
    {"OPUS 1.10", "1", 1024, 0, 36, 72},
    {"Maximus 1.00", "2", 180, 0, 36, 112},
    {"Maximus 1.02", "3", 180, 0, 36, 112},
    {"RBBS 17.2", "4", 128, 0, 62, 31},
};

const char* const kFirst[] = {"ANN",   "BOB",   "CAROL", "DAVE", "EVE",   "FRANK", "GRACE", "HANK",
                              "IVY",   "JOHN",  "KATE",  "LEO",  "MARY",  "NED",   "OLGA",  "PAUL",
                              "QUINN", "ROSE",  "SAM",   "TINA", "ULF",   "VERA",  "WALT",  "XENA",
                              "YURI",  "ZOE",   "ALAN",  "BETH", "CHRIS", "DORA",  "ERIC",  "FAY",
                              "GUS",   "HELEN", "JACK",  "LISA", "MIKE",  "NORA",  "PETE",  "SUE"};
const char* const kSyllables[] = {"BAR", "KEN", "LO",  "MI",  "SON", "TER", "DA",  "RIN",
                                  "VO",  "HAL", "WEN", "GO",  "PER", "STA", "NU",  "FEL",
                                  "QUI", "ZAN", "ROC", "BEL", "MOR", "TIS", "CAL", "DEN"};

// A unique name for user i, with the initial of a first name.
std::string user_name(long i, bool one_initial) {
  const long s = 24;
  std::string name = one_initial ? "A" : "";
  name += kFirst[i % 40];
  name += ' ';
  name += kSyllables[(i / 40) % s];
  name += kSyllables[(i / 40 / s) % s];
  name += kSyllables[(i / 40 / s / s) % s];
  return name;
}

void put(Bytes& r, int at, const std::string& s) { std::memcpy(r.data() + at, s.data(), s.size()); }

Bytes bbs_record(const Layout& t, const std::string& name, long i) {
  Bytes r(static_cast<std::size_t>(t.size), t.size == 128 ? ' ' : 0);
  put(r, t.name, name);
  put(r, t.city, "SPRINGFIELD");
  put(r, t.password, "SECRET");
  if (t.size == 128) {
    r[46] = 10;  // security level
    r[47] = 0;
    r[119] = 94;
    r[120] = 3;
    r[121] = 7;
  } else if (t.size == 180) {
    r[140] = static_cast<std::uint8_t>(i % 10);  // privilege
    r[141] = 0;
  } else {
    r[138] = 20;
  }
  return r;
}

void write_file(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
void write_text(const std::string& path, const std::string& s) {
  write_file(path, s.data(), s.size());
}

// Written record by record, so that the benchmark's own memory stays small:
// a child's peak resident size includes what its parent held when it started.
void write_bbs(const std::string& path, const Layout& t, const std::vector<long>& users,
               bool one_initial) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (long u : users) {
    const Bytes r = bbs_record(t, user_name(u, one_initial), u);
    out.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
  }
}

// The kernel's count of a process's read and write calls (syscr + syscw).
long read_write_calls(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long value = 0, calls = 0;
  while (io >> key >> value)
    if (key == "syscr:" || key == "syscw:") calls += value;
  return calls;
}

struct Timing {
  double seconds = 0;
  double cpu_seconds = 0;  // user + system
  long peak_kib = 0;
  long read_write_calls = 0;
};

double seconds_since(const timespec& a) {
  timespec b{};
  clock_gettime(CLOCK_MONOTONIC, &b);
  return static_cast<double>(b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
}

// Runs a program (found on PATH when it has no slash), its output to
// /dev/null, and waits for it.
Timing run(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  timespec a{};
  clock_gettime(CLOCK_MONOTONIC, &a);
  pid_t pid = -1;
  if (posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot run %s\n", program.c_str());
    std::exit(1);
  }
  // Waited for without reaping first, so that its /proc entry can be read.
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  Timing t;
  t.seconds = seconds_since(a);
  t.read_write_calls = read_write_calls(pid);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  posix_spawn_file_actions_destroy(&fa);
  t.peak_kib = ru.ru_maxrss;
  t.cpu_seconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                  (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return t;
}

// The median of three cp runs of a file to a new one.
double cp_seconds(const std::string& from, const std::string& to) {
  double t[3];
  for (double& one : t) {
    std::filesystem::remove(to);
    one = run("cp", {from, to}).seconds;
  }
  std::filesystem::remove(to);
  std::sort(t, t + 3);
  return t[1];
}

double cpu_seconds_of_self() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The median of three runs by seconds, with the highest peak of the three.
template <typename Run>
Timing median_of_three(Run&& one) {
  Timing t[3];
  for (Timing& each : t) each = one();
  const long peak = std::max({t[0].peak_kib, t[1].peak_kib, t[2].peak_kib});
  std::sort(t, t + 3, [](const Timing& a, const Timing& b) { return a.seconds < b.seconds; });
  t[1].peak_kib = peak;
  return t[1];
}

void must(bool ok, const char* what) {
  if (ok) return;
  std::perror(what);
  std::exit(1);
}

// Opens a new file for writing beside its target.
int create_new(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  must(fd >= 0, path.c_str());
  return fd;
}

void write_all(int fd, const void* data, std::size_t size) {
  must(::write(fd, data, size) == static_cast<ssize_t>(size), "write");
}

void sync_and_close(int fd) {
  must(::fsync(fd) == 0, "fsync");
  ::close(fd);
}

void sync_directory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  must(fd >= 0 && ::fsync(fd) == 0, "fsync of the directory");
  ::close(fd);
}

// The durable floor of a conversion of n users of `record_size` bytes: the
// BBS user file read; a users file of n records (each holding its user's
// name) and 26 index files of n entries in all, written beside targets of
// their own and fsynced; a journal of the pairs, fsynced with the
// directory; the renames, the directory fsynced; the journal deleted, the
// directory fsynced. The BBS file is read and the users file written a
// batch of records at a time, so that the benchmark's own memory stays
// small (its children's peak includes it).
Timing durable_floor(const std::string& dir, long n, int record_size) {
  constexpr std::size_t kUsers = 400, kName = 25;
  constexpr long kBatch = 256;
  const double cpu_before = cpu_seconds_of_self();
  timespec a{};
  clock_gettime(CLOCK_MONOTONIC, &a);
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.emplace_back(dir + "/FLOOR.USERS.TMP", dir + "/FLOOR.USERS");
  const int in = ::open((dir + "/USER.BBS").c_str(), O_RDONLY | O_CLOEXEC);
  must(in >= 0, "USER.BBS");
  const int users = create_new(pairs.back().first);
  const auto size = static_cast<std::size_t>(record_size);
  Bytes bbs(kBatch * size), out(kBatch * kUsers);
  std::vector<Bytes> index(26);
  for (long first = 0; first < n; first += kBatch) {
    const long count = std::min(kBatch, n - first);
    const std::size_t want = static_cast<std::size_t>(count) * size;
    must(::read(in, bbs.data(), want) == static_cast<ssize_t>(want), "read of USER.BBS");
    std::fill(out.begin(), out.end(), 0);
    for (long k = 0; k < count; ++k) {
      const std::uint8_t* from = bbs.data() + static_cast<std::size_t>(k) * size;
      std::memcpy(out.data() + static_cast<std::size_t>(k) * kUsers, from, kName);
      const long record = first + k + 1;
      const int letter = from[0] >= 'A' && from[0] <= 'Z' ? from[0] - 'A' : 0;
      Bytes& file = index[static_cast<std::size_t>(letter)];
      file.push_back(static_cast<std::uint8_t>(record & 0xFF));
      file.push_back(static_cast<std::uint8_t>(record >> 8));
      file.insert(file.end(), from, from + kName);
    }
    write_all(users, out.data(), static_cast<std::size_t>(count) * kUsers);
  }
  ::close(in);
  sync_and_close(users);
  for (char c = 'A'; c <= 'Z'; ++c) {
    pairs.emplace_back(dir + "/FLOOR.PCBNDX." + c + ".TMP", dir + "/FLOOR.PCBNDX." + c);
    const Bytes& file = index[static_cast<std::size_t>(c - 'A')];
    const int fd = create_new(pairs.back().first);
    write_all(fd, file.data(), file.size());
    sync_and_close(fd);
  }
  std::string journal;
  for (const auto& [from, to] : pairs) journal += "T " + to + "\t" + from + "\n";
  journal += "COMMIT\n";
  const std::string journal_path = dir + "/FLOOR.JNL";
  const int jnl = create_new(journal_path);
  write_all(jnl, journal.data(), journal.size());
  sync_and_close(jnl);
  sync_directory(dir);
  for (const auto& [from, to] : pairs) must(::rename(from.c_str(), to.c_str()) == 0, "rename");
  sync_directory(dir);
  must(::unlink(journal_path.c_str()) == 0, "unlink");
  sync_directory(dir);
  Timing t;
  t.seconds = seconds_since(a);
  t.cpu_seconds = cpu_seconds_of_self() - cpu_before;
  return t;
}

bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= rest.size();) {
    const std::size_t colon = std::min(rest.find(':', at), rest.size());
    const std::string dir = rest.substr(at, colon - at);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    at = colon + 1;
  }
  return false;
}

// From strace -c output: the calls of all system calls, and of those named.
struct CallCounts {
  long total = 0;
  long named = 0;
};
CallCounts strace_counts(const std::string& file, const std::vector<std::string>& names) {
  CallCounts c;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
      const std::size_t start = line.find_first_not_of(' ', at);
      if (start == std::string::npos) break;
      const std::size_t end = std::min(line.find(' ', start), line.size());
      words.push_back(line.substr(start, end - start));
      at = end;
    }
    if (words.size() < 5 || !std::isdigit(static_cast<unsigned char>(words[0][0]))) continue;
    const std::string& name = words.back();
    const long calls = std::atol(words[3].c_str());
    if (name == "total") {
      c.total = calls;
    } else if (std::find(names.begin(), names.end(), name) != names.end()) {
      c.named += calls;
    }
  }
  return c;
}

// What one exclusive open of the user's index file for each of n users
// costs, the calls it needs and nothing else (open, the sentinel lock,
// fstat, close), here in a plain loop over the board's index files.
Timing lookup_floor(const std::string& dir, long n) {
  std::vector<std::string> paths;
  for (char c = 'A'; c <= 'Z'; ++c) paths.push_back(dir + "/PCBNDX." + c);
  const double cpu_before = cpu_seconds_of_self();
  timespec a{};
  clock_gettime(CLOCK_MONOTONIC, &a);
  for (long i = 0; i < n; ++i) {
    const int fd = ::open(paths[static_cast<std::size_t>(i % 26)].c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) std::exit(1);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(1) << 62;
    fl.l_len = 1;
    struct stat st {};
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0 || ::fstat(fd, &st) != 0) std::exit(1);
    ::close(fd);
  }
  Timing t;
  t.seconds = seconds_since(a);
  t.cpu_seconds = cpu_seconds_of_self() - cpu_before;
  return t;
}

void copy_over(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// Keeps the users file and the index as they stand, to run UPDT again on the
// same files.
void save_board(const std::string& dir) {
  copy_over(dir + "/USERS", dir + "/SAVED.USERS");
  for (char c = 'A'; c <= 'Z'; ++c) copy_over(dir + "/PCBNDX." + c, dir + "/SAVED.PCBNDX." + c);
}
void restore_board(const std::string& dir) {
  copy_over(dir + "/SAVED.USERS", dir + "/USERS");
  for (char c = 'A'; c <= 'Z'; ++c) copy_over(dir + "/SAVED.PCBNDX." + c, dir + "/PCBNDX." + c);
}

void write_sample_users(const std::string& path, long n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (long i = 0; i < n; ++i) {
    out << user_name(i, false) << " | SPRINGFIELD | SECRET | 555-0100 | NORMAL | 1 | 2 | 3 | 4 | "
        << "5 | 23 | 0 | 0 | 930612\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : MIRA_BENCH_MIRACONV;
  const std::string sampler = argc > 2 ? argv[2] : MIRA_BENCH_MIRASAMPLE;
  char tmpl[] = "/tmp/convert-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  const std::string cfg = dir + "/CONV.CFG";
  std::string dat;
  for (int n = 1; n <= 110; ++n) {
    if (n == 28)
      dat += dir + "/";
    else if (n == 29)
      dat += dir + "/USERS";
    else if (n == 107)
      dat += "XX";
    else
      dat += "-";
    dat += "\r\n";
  }
  write_text(dir + "/PCBOARD.DAT", dat);
  const bool strace = on_path("strace");

  std::printf("%-13s %6s %8s %8s %8s %8s %6s %6s %6s %10s\n", "type", "users", "full s", "MID s",
              "UPDT s", "cp s", "full/", "MID/", "UPDT/", "peak KiB");
  std::printf("%-13s %6s %8s %8s %8s %8s %6s %6s %6s\n", "", "", "", "", "", "", "cp", "cp", "cp");
  long peak = 0;
  double updt_small = 0, updt_large = 0;
  double updt_small_of[std::size(kTypes)] = {};
  std::vector<std::string> call_lines, cpu_lines, floor_lines, durable_lines;
  for (const Layout& t : kTypes) {
    write_text(cfg,
               dir + "/\r\n" + dir + "/USER.BBS\r\n" + dir + "/PCBOARD.DAT\r\n" + t.code + "\r\n");
    for (const long n : {4096L, 32767L}) {
      std::vector<long> users(static_cast<std::size_t>(n));
      for (long i = 0; i < n; ++i) users[static_cast<std::size_t>(i)] = i;
      write_bbs(dir + "/USER.BBS", t, users, false);
      const Timing full = median_of_three([&] {
        std::filesystem::remove(dir + "/USERS");
        return run(program, {"-c" + cfg});
      });
      const Timing mid = median_of_three([&] { return run(program, {"-c" + cfg, "MID"}); });
      // The same number of bytes as the users file, copied by cp.
      const double cp = cp_seconds(dir + "/USERS", dir + "/USERS.CP");
      const Timing durable = median_of_three([&] { return durable_floor(dir, n, t.size); });
      std::vector<long> kept;
      for (long i = 0; i < n; ++i)
        if (i % 8 != 3) kept.push_back(i);
      for (long i = n; static_cast<long>(kept.size()) < n; ++i) kept.push_back(i);
      write_bbs(dir + "/USER.BBS", t, kept, false);
      save_board(dir);
      const Timing updt = median_of_three([&] {
        restore_board(dir);
        return run(program, {"-c" + cfg, "UPDT"});
      });
      std::printf("%-13s %6ld %8.3f %8.3f %8.3f %8.4f %6.1f %6.1f %6.1f %10ld\n", t.label, n,
                  full.seconds, mid.seconds, updt.seconds, cp, full.seconds / cp, mid.seconds / cp,
                  updt.seconds / cp, std::max({full.peak_kib, mid.peak_kib, updt.peak_kib}));
      peak = std::max({peak, full.peak_kib, mid.peak_kib, updt.peak_kib});
      double& updt_at_4096 = updt_small_of[&t - kTypes];
      if (n == 4096) updt_at_4096 = updt.seconds;
      char durable_line[200];
      std::snprintf(durable_line, sizeof durable_line,
                    "%-13s %6ld %8.3f %8.3f %6.2f %6.2f %6.2f %6.2f", t.label, n, durable.seconds,
                    durable.cpu_seconds, full.seconds / durable.seconds,
                    mid.seconds / durable.seconds, updt.seconds / durable.seconds,
                    updt.seconds / full.seconds);
      durable_lines.push_back(durable_line);
      if (n == 32767) {
        std::snprintf(durable_line, sizeof durable_line, " %9.1f", updt.seconds / updt_at_4096);
        durable_lines.back() += durable_line;
      }
      char cpu_line[200];
      std::snprintf(cpu_line, sizeof cpu_line, "%-13s %6ld %8.3f %8.3f %8.3f", t.label, n,
                    full.cpu_seconds, mid.cpu_seconds, updt.cpu_seconds);
      cpu_lines.push_back(cpu_line);
      if (t.code[0] == '1') (n == 4096 ? updt_small : updt_large) = updt.seconds;
      if (n != 32767) continue;
      const Timing floor = lookup_floor(dir, n);
      char floor_line[200];
      std::snprintf(floor_line, sizeof floor_line,
                    "%-13s %.3f s (%.1f times cp; UPDT %.1f times these opens), CPU %.3f s",
                    t.label, floor.seconds, floor.seconds / cp, updt.seconds / floor.seconds,
                    floor.cpu_seconds);
      floor_lines.push_back(floor_line);
      char line[200];
      if (strace) {
        restore_board(dir);
        const std::string out = dir + "/STRACE.TXT";
        run("strace", {"-c", "-f", "-o", out, program, "-c" + cfg, "UPDT"});
        const CallCounts c = strace_counts(
            out, {"openat", "open", "close", "fcntl", "newfstatat", "fstat", "statx"});
        std::snprintf(line, sizeof line,
                      "%-13s %.2f per user (opens, locks, stats and closes: %.2f)", t.label,
                      static_cast<double>(c.total) / n, static_cast<double>(c.named) / n);
      } else {
        std::snprintf(line, sizeof line, "%-13s %.2f read and write calls per user", t.label,
                      static_cast<double>(updt.read_write_calls) / n);
      }
      call_lines.push_back(line);
    }
  }
  std::printf(
      "Durable floor (read the BBS file; write, fsync and rename the users file and 26 index\n"
      "files beside a journal), timed in the same run; each mode as a multiple of it.\n"
      "Targets at 32767: full/floor within 1.5, UPDT/full within 2, UPDT 32767/4096 within 10:\n");
  std::printf("%-13s %6s %8s %8s %6s %6s %6s %6s %10s\n", "type", "users", "floor s", "CPU s",
              "full/", "MID/", "UPDT/", "UPDT/", "UPDT");
  std::printf("%-13s %6s %8s %8s %6s %6s %6s %6s %10s\n", "", "", "", "", "floor", "floor", "floor",
              "full", "32767/4096");
  for (const std::string& l : durable_lines) std::printf("%s\n", l.c_str());
  std::printf("CPU seconds (user + system), the rest of each time is waiting (fsync):\n");
  std::printf("%-13s %6s %8s %8s %8s\n", "type", "users", "full", "MID", "UPDT");
  for (const std::string& l : cpu_lines) std::printf("%s\n", l.c_str());
  std::printf("UPDT system calls, 32767 users (%s):\n",
              strace ? "strace -c -f" : "no strace: /proc/PID/io syscr + syscw");
  for (const std::string& l : call_lines) std::printf("  %s\n", l.c_str());
  std::printf("One exclusive index open per user, 32767 x (open, lock, fstat, close) alone:\n");
  for (const std::string& l : floor_lines) std::printf("  %s\n", l.c_str());

  // Every name under one initial: one index file of 32,767 entries.
  const Layout& opus = kTypes[0];
  write_text(cfg, dir + "/\r\n" + dir + "/USER.BBS\r\n" + dir + "/PCBOARD.DAT\r\n1\r\n");
  std::vector<long> users(32767);
  for (long i = 0; i < 32767; ++i) users[static_cast<std::size_t>(i)] = i;
  write_bbs(dir + "/USER.BBS", opus, users, true);
  std::filesystem::remove(dir + "/USERS");
  run(program, {"-c" + cfg});
  std::vector<long> kept;
  for (long i = 0; i < 32767; ++i)
    if (i % 8 != 3) kept.push_back(i);
  for (long i = 32767; kept.size() < 32767; ++i) kept.push_back(i);
  write_bbs(dir + "/USER.BBS", opus, kept, true);
  const Timing worst = run(program, {"-c" + cfg, "UPDT"});
  peak = std::max(peak, worst.peak_kib);
  std::printf("UPDT, 32767 OPUS users under one initial: %.3f s, peak %ld KiB\n", worst.seconds,
              worst.peak_kib);
  std::printf("UPDT OPUS 32767 / 4096: %.1f times\n", updt_large / updt_small);
  std::printf("peak resident memory of any run: %ld KiB (target: under 64 MiB)\n", peak);

  // mirasample, four boards of 32,767 users each.
  const std::string data = dir + "/SAMPLES";
  std::filesystem::create_directory(data);
  for (const char* f : {"levels.txt", "nodes.txt"})
    copy_over(std::string(MIRA_BENCH_SAMPLES) + "/" + f, data + "/" + f);
  write_sample_users(data + "/users.txt", 32767);
  const Timing sample = run(sampler, {"--data", data, dir + "/BOARDS"});
  std::printf("mirasample, 4 boards of 32767 users: %.3f s, peak %ld KiB\n", sample.seconds,
              sample.peak_kib);
  std::filesystem::remove_all(dir);
  return 0;
}
