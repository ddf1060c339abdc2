// sample_call.h: a sample board (mirasample) in a temporary directory, and
// the programs run on node 1 as the board's batch files run them: the
// converter, the bridge, the door stand-in and miraback. Every run is bounded
// by a time-out; a run still alive after it is killed, and the test sees it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/bridge/caller_line.h"
#include "tests/support/test_support.h"

namespace mira::testing {

inline constexpr const char* kNodeOneConfig = "-cC:\\PCB\\MIRABE1.CFG";

// Locks `length` bytes from `start` of a file as another node would (an OFD
// write lock: the range a DOS LOCK of a record covers) and returns the
// descriptor that holds it (closing it releases the lock); -1 on failure.
inline int hold_lock(const std::string& path, off_t start, off_t length) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return fd;
  ::close(fd);
  return -1;
}

class SampleCall {
 public:
  explicit SampleCall(std::string board) : board_(std::move(board)) {
    const ProcessResult r =
        run_process(program_path("mirasample"), {"--board", board_, dir_.path()});
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  }

  std::string root() const { return dir_.path() + "/" + board_; }
  std::string path(const std::string& relative) const { return root() + "/" + relative; }
  std::string read(const std::string& relative) const { return read_file(path(relative)); }
  void write(const std::string& relative, const std::string& bytes) const {
    write_file(path(relative), bytes);
  }
  std::map<std::string, std::string> env() const {
    return {{"MIRA_DRIVE_C", root()}, {"MIRA_DEFAULT_DRIVE", "C"}};
  }

  // A program on node 1: its directory is the current one, the board is C:.
  ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                    ProcessOptions options = {}) const {
    options.cwd = path("PCB/NODE1");
    for (const auto& [k, v] : env()) options.env.emplace(k, v);
    if (options.timeout_ms == ProcessOptions{}.timeout_ms) options.timeout_ms = 20000;
    return run_process(program_path(program), args, options);
  }
  ProcessResult convert(const std::vector<std::string>& words = {},
                        ProcessOptions options = {}) const {
    std::vector<std::string> args{kNodeOneConfig};
    args.insert(args.end(), words.begin(), words.end());
    return run("miraconv", args, std::move(options));
  }
  // A local call on node 1, the graphics question answered.
  ProcessResult call(ProcessOptions options = {}) const {
    clear_flags();
    options.input = "Y\r";
    return run("mirabend", {kNodeOneConfig}, std::move(options));
  }
  ProcessResult door(ProcessOptions options = {}) const {
    return run("mira-door-standin", {"C:\\PCB\\NODE1\\PCBOARD.DAT"}, std::move(options));
  }
  ProcessResult back(ProcessOptions options = {}) const {
    return run("miraback", {kNodeOneConfig}, std::move(options));
  }
  // The bridge on node 1, not waited for.
  RunningBridge start(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& more_env = {},
                      std::string_view keys = "", bool keyboard_stays_open = false) const {
    std::map<std::string, std::string> all = env();
    for (const auto& [k, v] : more_env) all[k] = v;
    return start_process(program_path(program), args, path("PCB/NODE1"), all, {}, keys,
                         keyboard_stays_open, {});
  }

  // The flag files of node 1 (MIRABE*), sorted.
  std::vector<std::string> flags() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path("PCB/NODE1")))
      if (e.path().filename().string().starts_with("MIRABE")) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  void clear_flags() const {
    for (const std::string& f : flags()) std::filesystem::remove(path("PCB/NODE1/" + f));
  }
  // Files anywhere on the board whose names hold `part` (temporaries, journals).
  std::vector<std::string> files_named(const std::string& part) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root()))
      if (e.path().filename().string().find(part) != std::string::npos)
        out.push_back(std::filesystem::relative(e.path(), root()));
    return out;
  }
  // Status text (2 bytes) of a node status record.
  std::string node_status(int record) const {
    return read("PCB/USERNET.DAT").substr(static_cast<std::size_t>(record - 1) * 53, 2);
  }
  int mode_of(const std::string& relative) const {
    struct stat st {};
    return ::stat(path(relative).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }

 private:
  TempDir dir_;
  std::string board_;
};

}  // namespace mira::testing
