// bridge_bench: how fast mirabend reaches the graphics question on a full
// board (32,767 users, about 1,260 index entries per letter), and how much
// CPU time it spends while the question waits for a key.
//
//   bridge_bench [WAIT_SECONDS]   (default 30)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/index_file.h"
#include "tests/support/test_support.h"

// Builds a board in a temporary directory, then runs mirabend on it as a child process with pipes
// for its keyboard and console. Each timed call goes through start, wait_for_prompt and finish in
// that order, because finish answers a question that must already be showing. The calls share one
// board, which is written once before the first of them. The first 25 calls are answered at once
// and give the medians, and one more is left waiting so that its CPU time can be set against
// theirs.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// The largest value an int16_t holds; build_board casts user numbers to that type for the index
// entries.
constexpr int kUsers = 32767;
constexpr const char* kPrompt = "Do you want Graphics? (  )";

std::string crlf(const std::vector<std::string>& lines) { return mira::testing::crlf_lines(lines); }

// Low byte first: 45 becomes the bytes 2D 00.
std::string put16(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// Users named <letter><number> SMITH, spread over the 26 letters; the caller
// is the last user of J, at the end of PCBNDX.J.
void build_board(const mira::testing::TempDir& dir, std::string& caller) {
  for (const char* d : {"DOOR", "BBS", "PCB", "NODE"}) ::mkdir(dir.file(d).c_str(), 0777);
  std::string users;
  users.reserve(static_cast<std::size_t>(kUsers) * 400);
  std::vector<std::string> index(26);
  for (int n = 1; n <= kUsers; ++n) {
    // User 1 gets A, user 10 gets J and user 27 gets A again. The last J is 10 + 26 * 1259 =
    // 32744, so the caller ends up as "J32744 SMITH".
    const char letter = static_cast<char>('A' + (n - 1) % 26);
    std::string name = std::string(1, letter) + std::to_string(n) + " SMITH";
    std::string rec(400, ' ');
    // Replaces as many characters as it inserts, so the record stays 400 bytes long and record n
    // starts at (n - 1) * 400.
    rec.replace(0, name.size(), name);
    rec[107] = 10;
    users += rec;
    const auto e = mira::encode_index_entry(static_cast<std::int16_t>(n), name);
    index[static_cast<std::size_t>(letter - 'A')].append(e.begin(), e.end());
    if (letter == 'J') caller = name;
  }
  mira::testing::write_file(dir.file("PCB/USERS"), users);
  for (int l = 0; l < 26; ++l)
    mira::testing::write_file(dir.file(std::string("PCB/PCBNDX.") + static_cast<char>('A' + l)),
                              index[static_cast<std::size_t>(l)]);
  std::vector<std::string> dat;
  for (int n = 1; n <= 116; ++n) dat.push_back("L" + std::to_string(n));
  dat[27] = "C:\\PCB\\";
  dat[28] = "C:\\PCB\\USERS";
  dat[31] = "C:\\PCB\\PWRD";
  dat[40] = "C:\\PCB\\NODES";
  dat[51] = "COM1";
  dat[53] = " 0";
  dat[56] = " 0";
  dat[89] = " 0";
  dat[90] = "1";
  mira::testing::write_file(dir.file("PCB/PCBOARD.DAT"), crlf(dat));
  mira::testing::write_file(dir.file("PCB/PWRD"), crlf({"A,10,60,500", "B,20,90,900"}));
  mira::testing::write_file(dir.file("PCB/MIRABE1.CFG"),
                            crlf({"C:\\DOOR", "C:\\BBS\\USER.BBS", "C:\\PCB\\PCBOARD.DAT", "3"}));
  mira::testing::write_file(dir.file("DOOR/DALVIG1.DTA"), crlf({"17", "012990"}));
}

void write_lastus(const mira::testing::TempDir& dir, const std::string& caller) {
  std::string rec(180, '\0');
  rec.replace(0, caller.size(), caller);
  rec.replace(110, 2, put16(45));
  mira::testing::write_file(dir.file("BBS/LASTUSER.BBS"), rec);
}

// Holds the parent's ends of the two pipes. finish() closes both and reaps the process without
// resetting the fields, so call it once per Child.
struct Child {
  pid_t pid = -1;
  int in = -1;   // its keyboard
  int out = -1;  // its console
};

Child start(const mira::testing::TempDir& dir) {
  int in[2], out[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 on 0 and
  // 1 stay open. Otherwise the child would hold a write end of its own keyboard and never see its
  // end of file.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addchdir_np(&fa, dir.file("NODE").c_str());
  const std::string program = mira::testing::program_path("mirabend");
  std::string drive = "MIRA_DRIVE_C=" + dir.path();
  // These pointers borrow from environ and drive, so both must stay unchanged until the spawn
  // returns.
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(drive.data());
  envp.push_back(nullptr);
  std::string arg0 = program, arg1 = "-cC:\\PCB\\MIRABE1.CFG";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  Child c;
  if (posix_spawn(&c.pid, program.c_str(), &fa, nullptr, argv, envp.data()) != 0) std::abort();
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  // The parent's copies of the child's ends are closed by now, so a read of the console can report
  // end of file once the child's side is gone.
  c.in = in[1];
  c.out = out[0];
  return c;
}

// Reads the console until the prompt shows; false when the run ended first.
bool wait_for_prompt(const Child& c) {
  // Text is collected across reads because the prompt may arrive split between two of them.
  std::string seen;
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(c.out, buf, sizeof buf);
    if (got <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(got));
    if (seen.find(kPrompt) != std::string::npos) return true;
  }
}

// Answers, lets the run end, and returns its CPU seconds.
double finish(Child& c) {
  if (::write(c.in, "Y\r", 2) != 2) std::abort();
  ::close(c.in);
  char buf[4096];
  // Drains the console to its end before waiting; a child blocked on a full pipe would never exit.
  while (::read(c.out, buf, sizeof buf) > 0) {
  }
  ::close(c.out);
  int status = 0;
  rusage ru{};
  ::wait4(c.pid, &status, 0, &ru);
  // wait4 reports this child alone, so earlier runs don't add to the sum.
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const double wait_seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  ::signal(SIGPIPE, SIG_IGN);
  mira::testing::TempDir dir;
  std::string caller;
  build_board(dir, caller);
  write_lastus(dir, caller);

  std::vector<double> to_prompt_ms;
  std::vector<double> cpu_ms;
  for (int i = 0; i < 25; ++i) {
    const auto t0 = Clock::now();
    Child c = start(dir);
    if (!wait_for_prompt(c)) {
      std::fprintf(stderr, "the run ended before the prompt\n");
      return 1;
    }
    // Taken before finish(), so the time covers the spawn and the wait for the prompt but not the
    // answer.
    to_prompt_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    cpu_ms.push_back(finish(c) * 1000);
  }
  if (!mira::testing::path_exists(dir.file("NODE/MIRABEER.GO"))) {
    std::fprintf(stderr, "the call was not handed over\n");
    return 1;
  }
  std::sort(to_prompt_ms.begin(), to_prompt_ms.end());
  std::sort(cpu_ms.begin(), cpu_ms.end());
  // Sorting put the extremes at the ends; with 25 samples, subscript 12 is the true median.
  std::printf("start to graphics prompt, %d users: median %.2f ms, min %.2f ms, max %.2f ms\n",
              kUsers, to_prompt_ms[to_prompt_ms.size() / 2], to_prompt_ms.front(),
              to_prompt_ms.back());
  std::printf("CPU of a whole call answered at once: median %.2f ms\n", cpu_ms[cpu_ms.size() / 2]);

  Child c = start(dir);
  if (!wait_for_prompt(c)) return 1;
  const auto t0 = Clock::now();
  ::usleep(static_cast<useconds_t>(wait_seconds * 1e6));
  // Measured rather than taken from the argument, since usleep can sleep longer than asked.
  const double waited = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = finish(c);
  std::printf("CPU of a whole call whose prompt waited %.1f s for a key: %.3f s\n", waited, cpu);
  return 0;
}
