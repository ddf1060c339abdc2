// dosemu_bench: what the emulator costs a door call in the reference set-up.
//
//   dosemu_bench [RUNS]
//
// RUNS (default 5) of each, medians printed in milliseconds:
// - dosemu2's start-up: a run whose C:\AUTOEXEC.BAT is empty, from starting
//   run-dosemu to its end (boot, the stand-in shell, the exit);
// - a call through the rig: the BBS stand-in runs the shipped DOOR.BAT on
//   the Maximus 1.02 sample board, the caller answers on a pseudo-terminal;
//   timed from the start of the UNIX line (a stamp written by a wrapper
//   that UNIX starts in place of mira-in.sh, which it then runs) to the
//   .GO flag file's modification time, and the whole emulator run;
// - the same call straight on the host: from starting mirabend to the .GO
//   flag file's modification time.
// Without dosemu2 or the stand-ins it says why and measures nothing.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/dosemu/dos_board.h"

namespace {

using namespace mira::testing;
using Clock = std::chrono::system_clock;

double now_ms() {
  return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

double mtime_ms(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + st.st_mtim.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Plays the caller until the bridge asks, then answers.
bool answer(CallerPty& line, RunningBridge& running) {
  Received caller;
  caller.fd = line.master;
  if (!wait_for(caller, "Do you want Graphics? ", running, 30000)) return false;
  put(line.master, "Y\r");
  return true;
}

double start_up_once() {
  TempDir drive;
  write_file(drive.file("AUTOEXEC.BAT"), "");
  hand_to_dosemu_user(drive.path());
  DosemuOptions o;
  o.drive_c = drive.path();
  const double start = now_ms();
  const ProcessResult r = run_dosemu(o);
  return r.exit_code == 0 ? now_ms() - start : -1;
}

// The call through the rig: (UNIX to .GO, whole emulator run).
std::pair<double, double> rig_call_once() {
  DosBoard board(kMax102);
  board.make_remote_call_template();
  board.write_autoexec({"@ECHO OFF", "C:", "CD \\BBS", board.bbs_line()});
  const std::string stamps = board.c("RIG/unix.stamps"), wrapper = board.c("RIG/stamp-in.sh");
  write_file(wrapper,
             "#!/bin/sh\ndate +%s%N >>" + stamps + "\nexec " + board.mira_in() + " \"$@\"\n");
  ::chmod(wrapper.c_str(), 0755);
  const std::string door_bat = board.c("PCB/NODE1/DOOR.BAT");
  write_file(door_bat, replace_all(read_file(door_bat), board.mira_in(), wrapper));
  board.hand_over();
  CallerPty line = open_caller_pty();
  hand_to_dosemu_user(line.slave_path);
  DosemuOptions o = board.options_with_line(line.slave_path);
  o.unix_exec.push_back(wrapper);
  const double start = now_ms();
  RunningBridge emu = start_dosemu(o);
  const bool answered = answer(line, emu);
  finish(emu, nullptr, 30000);
  const double whole = now_ms() - start;
  close_pty(line);
  const double unix_start = std::atof(read_file(stamps).c_str()) / 1e6;
  const double flag = mtime_ms(board.flag(".GO"));
  if (!answered || emu.exit_code != 0 || flag < 0 || unix_start <= 0) return {-1, -1};
  return {flag - unix_start, whole};
}

double host_call_once() {
  DosBoard board(kMax102);
  board.make_remote_call_template();
  std::filesystem::copy_file(board.c("RIG/DROP.TPL"), board.c(kMax102.drop));
  CallerPty line = open_caller_pty();
  const double start = now_ms();
  RunningBridge bridge = board.start_host(
      "mirabend", {kConfig, "CTS"}, {{"MIRA_COM1", line.slave_path}, {"MIRA_CONSOLE", "none"}});
  const bool answered = answer(line, bridge);
  finish(bridge);
  close_pty(line);
  const double flag = mtime_ms(board.flag(".GO"));
  return answered && flag > 0 ? flag - start : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string why = dosemu_skip_reason();
  if (!why.empty()) {
    std::printf("dosemu_bench: nothing measured: %s\n", why.c_str());
    return 0;
  }
  std::vector<double> start_up, rig_unix, rig_whole, host;
  for (int i = 0; i < runs; ++i) {
    start_up.push_back(start_up_once());
    const auto [unix_to_flag, whole] = rig_call_once();
    rig_unix.push_back(unix_to_flag);
    rig_whole.push_back(whole);
    host.push_back(host_call_once());
  }
  std::printf("dosemu_bench: medians of %d runs, milliseconds\n", runs);
  std::printf("  dosemu2 start-up (empty AUTOEXEC.BAT, start to end)   %8.1f\n", median(start_up));
  std::printf("  call through the rig: start of UNIX to the .GO flag   %8.1f\n", median(rig_unix));
  std::printf("  call through the rig: whole emulator run              %8.1f\n", median(rig_whole));
  std::printf("  same call on the host: mirabend start to the .GO flag %8.1f\n", median(host));
  return 0;
}
