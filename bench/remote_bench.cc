// remote_bench: a remote caller on a pseudo-terminal. Measures the CPU time
// mirabend spends while the graphics question waits for the caller, the same
// while the caller holds the output with XOFF (XON flow control) after
// typing a key whose echo cannot go, and how soon a character the caller
// types is echoed back.
//
//   remote_bench [WAIT_SECONDS] [ECHOES]   (default 30 and 2000)
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/bridge/board.h"
#include "tests/bridge/caller_line.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace mira::testing;

const std::string kPromptBox = "Do you want Graphics? (  )\rDo you want Graphics? (";

void build_board(const TempDir& dir) {
  for (const char* d : {"DOOR", "BBS", "PCB", "NODE"}) ::mkdir(dir.file(d).c_str(), 0777);
  write_file(dir.file("PCB/MIRABE1.CFG"),
             crlf_lines({"C:\\DOOR", "C:\\BBS\\USER.BBS", "C:\\PCB\\PCBOARD.DAT", "3"}));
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
  write_file(dir.file("PCB/PCBOARD.DAT"), crlf_lines(dat));
  write_file(dir.file("PCB/USERS"), users_record({.name = "JOHN DOE"}));
  write_file(dir.file("PCB/PCBNDX.J"), index_entry(1, "JOHN DOE"));
  write_file(dir.file("PCB/PWRD"), crlf_lines({"ONE,10,30,100"}));
  write_file(dir.file("BBS/LASTUSER.BBS"), maximus_lastus("John Doe", 45, 5, 2400));
}

double children_cpu_seconds() {
  rusage ru{};
  ::getrusage(RUSAGE_CHILDREN, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Call {
  CallerPty pty;
  Received caller;
  RunningBridge bridge;
};

Call start_call(const TempDir& dir, const std::string& flow = "") {
  Call c;
  c.pty = open_caller_pty();
  c.caller.fd = c.pty.master;
  std::vector<std::string> args = {"-cC:\\PCB\\MIRABE1.CFG"};
  if (!flow.empty()) args.push_back(flow);
  c.bridge = start_process(program_path("mirabend"), args, dir.file("NODE"),
                           {{"MIRA_DRIVE_C", dir.path()}, {"MIRA_COM1", c.pty.slave_path}},
                           {"MIRA_CONSOLE", "MIRA_TIME_SCALE", "MIRA_FAKE_NOW"}, "", false, {});
  if (!wait_for(c.caller, kPromptBox, c.bridge)) {
    std::fprintf(stderr, "no question: %s\n", c.bridge.console.bytes.c_str());
    std::exit(1);
  }
  return c;
}

// Answers, lets the call end, and returns the CPU seconds the run took.
double answer(Call& c) {
  const double before = children_cpu_seconds();
  put(c.pty.master, "Y\r");
  finish(c.bridge, &c.caller);
  close_pty(c.pty);
  return children_cpu_seconds() - before;
}

// Types `key` and returns the milliseconds until `echo` came back.
double echo_ms(Call& c, const std::string& key, const std::string& echo) {
  const std::size_t from = c.caller.bytes.size();
  const auto t0 = Clock::now();
  put(c.pty.master, key);
  while (c.caller.bytes.find(echo, from) == std::string::npos) {
    pollfd p{c.pty.master, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) {
      std::fprintf(stderr, "no echo\n");
      std::exit(1);
    }
    char buf[256];
    const ssize_t n = ::read(c.pty.master, buf, sizeof buf);
    if (n > 0) c.caller.bytes.append(buf, static_cast<std::size_t>(n));
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const double wait_seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  const int echoes = argc > 2 ? std::atoi(argv[2]) : 2000;
  ::signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  build_board(dir);

  // A call answered at once: what the run costs without waiting.
  std::vector<double> at_once;
  for (int i = 0; i < 5; ++i) {
    Call c = start_call(dir);
    at_once.push_back(answer(c));
  }
  const double base = percentile(at_once, 0.5);

  // Echo latency: the caller types Y and Backspace in turn.
  std::vector<double> latency;
  {
    Call c = start_call(dir);
    for (int i = 0; i < echoes; ++i)
      latency.push_back(i % 2 == 0 ? echo_ms(c, "Y", "Y") : echo_ms(c, "\b", "\b \b"));
    answer(c);
  }

  Call c = start_call(dir);
  const auto t0 = Clock::now();
  ::usleep(static_cast<useconds_t>(wait_seconds * 1e6));
  const double waited = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = answer(c);

  // XON flow control: the caller sends XOFF, then a key; its echo waits.
  Call held = start_call(dir, "XON");
  put(held.pty.master, "\x13");
  ::usleep(100000);
  put(held.pty.master, "Y");
  const auto t1 = Clock::now();
  ::usleep(static_cast<useconds_t>(wait_seconds * 1e6));
  const double held_for = std::chrono::duration<double>(Clock::now() - t1).count();
  pollfd echoed{held.pty.master, POLLIN, 0};
  if (::poll(&echoed, 1, 0) != 0) {
    std::fprintf(stderr, "XOFF did not hold the echo\n");
    return 1;
  }
  put(held.pty.master, "\x11");  // XON: the echo goes, then the answer ends the call
  const double held_cpu = answer(held);

  std::printf("CPU of a remote call answered at once: median %.1f ms\n", base * 1000);
  std::printf("CPU of a remote call whose question waited %.1f s: %.1f ms (%.1f ms more)\n", waited,
              cpu * 1000, (cpu - base) * 1000);
  std::printf("CPU of a remote call whose echo XOFF held for %.1f s: %.1f ms (%.1f ms more)\n",
              held_for, held_cpu * 1000, (held_cpu - base) * 1000);
  std::printf("echo to the caller, %d keys: median %.3f ms, p99 %.3f ms, max %.3f ms\n", echoes,
              percentile(latency, 0.5), percentile(latency, 0.99), percentile(latency, 1.0));
  return 0;
}
