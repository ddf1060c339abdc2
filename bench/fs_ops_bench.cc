// fs_ops_bench: how many file-system operations one door call makes, and
// how long the bridge takes where every operation is a network round trip.
//
//   fs_ops_bench [CALLS [BIN_DIR]]
//
// CALLS defaults to 10; BIN_DIR holds another build's mirabend and miraback
// to measure instead of this build's (the board is made with this one's).
//
// On a local copy of the Maximus 1.02 sample board (mirasample, then
// miraconv), it runs a local bridge call on node 1 and the post-door update
// under strace and counts the system calls that name one of the board's
// files or directories, or a descriptor of one: each is a round trip on a
// network file system. The programs' own start-up (the loader, the time
// zone) and their console output are not the board's and are not counted.
// Without strace on PATH the counts are skipped.
//
// Run under tests/netfs/netfs-volume (MIRA_NETFS_A set), it also builds the
// board on the network mount and times CALLS bridge calls there, answered at
// once, from start to end of the process.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using mira::testing::ProcessOptions;
using mira::testing::ProcessResult;
using mira::testing::run_process;

constexpr const char* kConfig = "-cC:\\PCB\\MIRABE1.CFG";

std::string g_bin_dir;

std::string program_file(const std::string& name) {
  const bool measured = name == "mirabend" || name == "miraback";
  return g_bin_dir.empty() || !measured ? mira::testing::program_path(name)
                                        : g_bin_dir + "/" + name;
}

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

ProcessOptions board_options(const std::string& board, const std::string& input = "") {
  ProcessOptions o;
  o.cwd = board + "/PCB/NODE1";
  o.input = input;
  o.env = {{"MIRA_DRIVE_C", board},
           {"MIRA_DEFAULT_DRIVE", "C"},
           {"MIRA_FAKE_NOW", "1990-03-14 10:00:05"}};
  o.unset_env = {"MIRA_CONSOLE", "MIRA_TIME_SCALE"};
  o.timeout_ms = 120000;
  return o;
}

// The sample board in `out`/max102, converted; its directory, or empty.
std::string make_board(const std::string& out) {
  const ProcessResult s = run_process(program_file("mirasample"), {"--board", "max102", out});
  const std::string board = out + "/max102";
  if (s.exit_code != 0) {
    std::fprintf(stderr, "mirasample failed: %s\n", s.err.c_str());
    return {};
  }
  const ProcessResult c = run_process(program_file("miraconv"), {kConfig}, board_options(board));
  if (c.exit_code != 0) {
    std::fprintf(stderr, "miraconv failed: %s\n", c.out.c_str());
    return {};
  }
  return board;
}

// Runs `program` under strace and counts, by system call, the calls that
// name the board (strace -y shows the path behind every descriptor).
std::map<std::string, int> count_board_operations(const std::string& strace,
                                                  const std::string& board,
                                                  const std::string& program,
                                                  const std::string& input,
                                                  const std::string& trace_file) {
  std::vector<std::string> args{"-f",
                                "-qq",
                                "-y",
                                "-e",
                                "trace=%file,%desc,getcwd",
                                "-o",
                                trace_file,
                                program_file(program),
                                kConfig};
  const ProcessResult r = run_process(strace, args, board_options(board, input));
  std::map<std::string, int> counts;
  if (r.exit_code != 0) {
    std::fprintf(stderr, "strace %s failed: %s\n", program.c_str(), r.err.c_str());
    return counts;
  }
  std::stringstream lines(mira::testing::read_file(trace_file));
  for (std::string line; std::getline(lines, line);) {
    // strace shows AT_FDCWD with the current directory, which lies in the
    // board; what counts is the path the call names.
    for (std::size_t cwd; (cwd = line.find("AT_FDCWD<")) != std::string::npos;)
      line.erase(cwd + 8, line.find('>', cwd) - cwd - 7);
    // A relative path is the board's too: the current directory lies in it.
    const std::size_t quote = line.find("AT_FDCWD, \"");
    const bool relative = quote != std::string::npos && line.size() > quote + 11 &&
                          line[quote + 11] != '/' && line[quote + 11] != '"';
    if (line.find(board) == std::string::npos && !relative) continue;
    // "PID name(" with strace -f; the console's descriptors name no board file.
    std::size_t at = line.find(' ');
    at = at == std::string::npos ? 0 : at + 1;
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t paren = line.find('(', at);
    if (paren == std::string::npos) continue;
    const std::string name = line.substr(at, paren - at);
    if (name == "exit_group" || name == "execve") continue;
    ++counts[name];
  }
  return counts;
}

void print_counts(const char* what, const std::map<std::string, int>& counts) {
  int total = 0;
  std::string detail;
  for (const auto& [name, n] : counts) {
    total += n;
    detail += " " + name + " " + std::to_string(n);
  }
  std::printf("%s: %d file-system operations on the board (%s )\n", what, total, detail.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  if (argc > 2) g_bin_dir = argv[2];
  mira::testing::TempDir local;
  const std::string board = make_board(local.path());
  if (board.empty()) return 1;

  const std::string strace = find_on_path("strace");
  if (strace.empty()) {
    std::printf("strace not found: operation counts skipped\n");
  } else {
    // The first call on a board sees no node data file yet; count the second.
    run_process(program_file("mirabend"), {kConfig}, board_options(board, "Y\r"));
    print_counts("local bridge call",
                 count_board_operations(strace, board, "mirabend", "Y\r", local.file("bridge.st")));
    print_counts("post-door update",
                 count_board_operations(strace, board, "miraback", "", local.file("back.st")));
  }

  const char* mount = std::getenv("MIRA_NETFS_A");
  if (mount == nullptr) {
    std::printf("no network mount (run under tests/netfs/netfs-volume): call times skipped\n");
    return 0;
  }
  const std::string out = std::string(mount) + "/bench";
  ::mkdir(out.c_str(), 0777);
  const std::string shared = make_board(out);
  if (shared.empty()) return 1;
  std::vector<double> seconds;
  for (int i = 0; i <= calls; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const ProcessResult r =
        run_process(program_file("mirabend"), {kConfig}, board_options(shared, "Y\r"));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r.exit_code != 0 || ::access((shared + "/PCB/NODE1/MIRABE01.GO").c_str(), F_OK) != 0) {
      std::fprintf(stderr, "the bridge call on the mount did not hand over:\n%s\n", r.out.c_str());
      return 1;
    }
    if (i > 0) seconds.push_back(s);  // the first call creates the node data file
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("bridge call on the network mount, %d calls: median %.3f s, min %.3f s, max %.3f s\n",
              calls, seconds[seconds.size() / 2], seconds.front(), seconds.back());
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  return 0;
}
