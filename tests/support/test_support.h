// test_support.h: what the unit and process-level tests share: a temporary
// directory, whole-file helpers and running a program as a real process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/run_error.h"

namespace mira::testing {

// The error number an operation raises, 0 when it raises none.
int error_of(auto&& op) {
  try {
    op();
  } catch (const RunError& e) {
    return e.number;
  }
  return 0;
}

// A fresh directory under TMPDIR, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

void write_file(const std::string& path, std::string_view bytes);
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::string read_file(const std::string& path);
std::vector<std::uint8_t> read_bytes(const std::string& path);
bool path_exists(const std::string& path);
// The text of a screen or log without the line that names the failing file
// and its cause, which the programs put just before their error message:
// the line before the first line that holds `message`, when that line names
// a file or a cause (it holds ": "). For tests of the messages' own texts.
std::string without_cause_line(const std::string& text, std::string_view message);

// Lines joined with CR LF, each ended by CR LF.
std::string crlf_lines(const std::vector<std::string>& lines);

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;
  std::string out;  // standard output
  std::string err;  // standard error
};

struct ProcessOptions {
  std::string cwd;                         // empty: the current directory
  std::string input;                       // standard input, then end of input
  bool input_stays_open = false;           // keep stdin open (no end of input) until exit
  std::map<std::string, std::string> env;  // added to (or replacing) the environment
  std::vector<std::string> unset_env;      // removed from the environment
  int timeout_ms = 30000;                  // killed after this
  // RLIMIT_FSIZE of the child, in bytes (-1: none), as ulimit -f sets it:
  // SIGXFSZ has its default action in the child, so a program that does not
  // ignore it is killed at the write that crosses the limit; one that does
  // sees the write fail with EFBIG, "Disk full".
  long long file_size_limit = -1;
  // The child runs without the capabilities that let root write a read-only
  // file or enter a closed directory, so that a test run as root meets file
  // modes as a sysop's account does. Where the capabilities cannot be
  // dropped the child keeps them (file_modes_bind_the_child tells).
  bool obey_file_modes = false;
  // RLIMIT_NOFILE and RLIMIT_AS of the child (-1: as the test runs).
  long long open_file_limit = -1;
  long long memory_limit = -1;
  // Standard descriptors (0, 1, 2) the child starts with closed.
  std::vector<int> closed_descriptors;
  // Called with the standard output received so far each time more comes,
  // while the program runs (a test that acts on what a run shows).
  std::function<void(const std::string&)> on_output;
};

// The argument and environment vectors of a child: program + args, and this
// process's environment with `unset` removed and `set` added (or replacing).
// argv and envp point into the strings: valid while the value is.
struct ChildVectors {
  std::vector<std::string> arg_strings, env_strings;
  std::vector<char*> argv, envp;
};
ChildVectors child_vectors(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& set,
                           const std::vector<std::string>& unset);

// Runs a program with arguments; output is collected from pipes (so the
// programs see no terminal).
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// Whether a child run with obey_file_modes is refused a read-only file
// (false only for a root that cannot drop its capabilities).
bool file_modes_bind_the_child();

// The path of a built program ("miraconv"), from the build's bin directory.
std::string program_path(std::string_view name);
// The source tree, for fixtures.
std::string source_dir();

}  // namespace mira::testing
