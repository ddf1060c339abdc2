/*
 * Gives tests temporary directories, whole-file reads and writes, small text helpers, and a way to
 * run a program with given input and collect its output. A run builds the argument and environment
 * vectors, starts the child over three pipes, then moves data in a single poll loop until both
 * outputs close, and only then reaps the child. Plain runs go through posix_spawn; limits, dropped
 * capabilities or closed descriptors take the fork path. Running a program sets SIGPIPE to ignored
 * for the whole test process, and both ways of starting a child undo that for the child.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace mira::testing {

// An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so it needs a writable,
// null-terminated buffer, from which the final path is then read.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/mira-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) std::abort();
  path_ = buf.data();
}

TempDir::~TempDir() {
  // The error_code overloads keep both calls from throwing filesystem errors out of a destructor.
  std::error_code ec;
  // Files a test made read-only must not keep the directory alive.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A file that cannot be opened reads as an empty string, the same as an empty file; path_exists
// tells the two apart.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  const std::string s = read_file(path);
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

// stat follows symbolic links, so a link whose target is gone counts as not existing.
bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Removes the line just before the one holding `message`, provided it contains a colon and a
// space. With the lines "a: b" and "foo" and the message "foo", the match is at 5 and the line end
// at 4, so start is 0 and "foo" remains. Text without such a line comes back unchanged.
std::string without_cause_line(const std::string& text, std::string_view message) {
  const std::size_t at = text.find(message);
  if (at == std::string::npos) return text;
  const std::size_t line = text.rfind('\n', at);
  // A line end at 0 means the line before is empty; going on would make line - 1 wrap round to
  // npos.
  if (line == std::string::npos || line == 0) return text;
  const std::size_t prev = text.rfind('\n', line - 1);
  const std::size_t start = prev == std::string::npos ? 0 : prev + 1;
  if (text.substr(start, line - start).find(": ") == std::string::npos) return text;
  return text.substr(0, start) + text.substr(line + 1);
}

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

namespace {

// Removes the capabilities that let root pass over file modes from the
// bounding and inheritable sets, so that the program this process execs
// does not get them back. Async-signal-safe: called between fork and exec.
void drop_file_mode_capabilities() {
  constexpr int kCaps[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
  for (int cap : kCaps) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  // Process id 0 means the caller. Version 3 spreads the capability bits over two 32-bit words,
  // hence the two data elements and the split into cap / 32 and cap % 32. The sets are read first
  // so that only these three inheritable bits change.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  for (int cap : kCaps) data[cap / 32].inheritable &= ~(1u << (cap % 32));
  ::syscall(SYS_capset, &header, data);
}

// Starts the child with posix_spawn; returns its error number, 0 on success.
int spawn_child(const std::string& program, char* const* argv, char* const* envp, int in_fd,
                int out_fd, int err_fd, const ProcessOptions& options, pid_t& pid) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The pipe ends are close-on-exec but their dup2 copies are not, so the child keeps just these
  // three. Were it to keep the write end of its own input, it would never see that input end.
  posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
  posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Without these flags posix_spawn ignores the mask and the default set stored in the attributes.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv, envp);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return rc;
}

// Starts the child with fork and exec, for the settings posix_spawn cannot
// make (resource limits, capabilities). Everything is prepared before the
// fork; the child makes only async-signal-safe calls before exec.
pid_t fork_child(const std::string& program, char* const* argv, char* const* envp, int in_fd,
                 int out_fd, int err_fd, const ProcessOptions& options) {
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  // A negative option means no limit. The cast turns it into a huge value, but each setrlimit call
  // is guarded by a test of the option itself.
  const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                     static_cast<rlim_t>(options.file_size_limit)};
  const rlimit files{static_cast<rlim_t>(options.open_file_limit),
                     static_cast<rlim_t>(options.open_file_limit)};
  const rlimit memory{static_cast<rlim_t>(options.memory_limit),
                      static_cast<rlim_t>(options.memory_limit)};
  int closed[3];
  std::size_t closed_count = 0;
  for (int fd : options.closed_descriptors)
    if (fd >= 0 && fd <= 2 && closed_count < 3) closed[closed_count++] = fd;
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  if (options.file_size_limit >= 0) {
    // The limit as a shell's ulimit -f sets it: SIGXFSZ keeps its default
    // action (the end of the process), whatever this process does with it,
    // so a program that does not ignore it dies of it.
    ::setrlimit(RLIMIT_FSIZE, &limit);
    sa.sa_handler = SIG_DFL;
    ::sigaction(SIGXFSZ, &sa, nullptr);
  }
  if (options.obey_file_modes) drop_file_mode_capabilities();
  // From here a failed set-up step or exec shows up as exit status 127, whereas posix_spawn hands
  // its error number back to the caller.
  if (::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(127);
  // The child has the three standard descriptors and no others, so that a
  // limit on descriptors means the same in every test process.
  ::close_range(3, ~0U, 0);
  if (cwd != nullptr && ::chdir(cwd) != 0) ::_exit(127);
  for (std::size_t i = 0; i < closed_count; ++i) ::close(closed[i]);
  // The limits come last: the set-up above needs descriptors of its own.
  if (options.open_file_limit >= 0) ::setrlimit(RLIMIT_NOFILE, &files);
  if (options.memory_limit >= 0) ::setrlimit(RLIMIT_AS, &memory);
  // Ignored signals and the signal mask survive exec, so both must be reset here.
  sa.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(program.c_str(), argv, envp);
  ::_exit(127);
}

}  // namespace

// Starts from this process's environment, then removes `unset`, then applies `set`, so a name in
// both ends up set. Entries split at the first equals sign, which leaves later ones in the value.
ChildVectors child_vectors(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& set,
                           const std::vector<std::string>& unset) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv(*e);
    const auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& name : unset) env.erase(name);
  for (const auto& [k, v] : set) env[k] = v;
  ChildVectors c;
  for (const auto& [k, v] : env) c.env_strings.push_back(k + "=" + v);
  c.arg_strings.push_back(program);
  c.arg_strings.insert(c.arg_strings.end(), args.begin(), args.end());
  // Pointers are taken only once each string vector is complete, since growth would move the
  // strings. They point into this object's own strings, so a copy of the struct would still refer
  // to the original's.
  for (auto& s : c.env_strings) c.envp.push_back(s.data());
  c.envp.push_back(nullptr);
  for (auto& s : c.arg_strings) c.argv.push_back(s.data());
  c.argv.push_back(nullptr);
  return c;
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  // A child that ends before reading all its input must not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
    std::abort();

  ChildVectors child = child_vectors(program, args, options.env, options.unset_env);
  std::vector<char*>& argv = child.argv;
  std::vector<char*>& envp = child.envp;

  pid_t pid = -1;
  int rc = 0;
  if (options.file_size_limit >= 0 || options.obey_file_modes || options.open_file_limit >= 0 ||
      options.memory_limit >= 0 || !options.closed_descriptors.empty()) {
    pid = fork_child(program, argv.data(), envp.data(), in_pipe[0], out_pipe[1], err_pipe[1],
                     options);
    // errno is saved at once, before the close calls below can change it.
    if (pid < 0) rc = errno;
  } else {
    rc = spawn_child(program, argv.data(), envp.data(), in_pipe[0], out_pipe[1], err_pipe[1],
                     options, pid);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ProcessResult result;
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    result.err = std::string("spawn failed: ") + std::strerror(rc);
    return result;
  }
  // Feed the input, collect both outputs, and watch the time.
  std::size_t fed = 0;
  // A blocking write of input larger than the pipe could hang against a child that is itself
  // blocked on a full output pipe.
  int in_fd = in_pipe[1];
  ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  if (options.input.empty() && !options.input_stays_open) {
    ::close(in_fd);
    in_fd = -1;
  }
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string* sinks[2] = {&result.out, &result.err};
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool killed = false;
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd p[3];
    int n = 0;
    // Tells which stream each poll slot serves: 0 output, 1 errors, 2 input. Once output has
    // closed, slot 0 holds errors and map[0] is 1.
    int map[3];
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) {
        p[n] = {fds[i], POLLIN, 0};
        map[n++] = i;
      }
    if (in_fd >= 0 && fed < options.input.size()) {
      p[n] = {in_fd, POLLOUT, 0};
      map[n++] = 2;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 1.9 s to 3.1 s gives 2000 - 800 = 1200 ms.
    const long elapsed =
        (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    // The kill does not end the loop, so output already in the pipes is still collected.
    if (elapsed > options.timeout_ms && !killed) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    // The 100 ms wait lets the time limit be noticed while the child is silent.
    if (::poll(p, static_cast<nfds_t>(n), 100) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (!p[i].revents) continue;
      if (map[i] == 2) {
        const ssize_t put = ::write(in_fd, options.input.data() + fed, options.input.size() - fed);
        if (put > 0) fed += static_cast<std::size_t>(put);
        // A child that closed its input is treated as fully fed, so the rest of the input is
        // dropped.
        if (put < 0 && errno != EAGAIN) fed = options.input.size();
        if (fed >= options.input.size() && !options.input_stays_open) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      const ssize_t got = ::read(fds[map[i]], buf, sizeof buf);
      if (got > 0) {
        sinks[map[i]]->append(buf, static_cast<std::size_t>(got));
        // The callback gets all output so far, not just the new piece.
        if (map[i] == 0 && options.on_output) options.on_output(result.out);
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[map[i]]);
        fds[map[i]] = -1;
      }
    }
  }
  // Input that was kept open ends here, before the wait, so a child still reading it can finish.
  if (in_fd >= 0) ::close(in_fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

bool file_modes_bind_the_child() {
  // The probe runs once per test process. The shell receives the read-only file's path as $0 and
  // tries to open it for appending; a nonzero exit means the mode was enforced.
  static const bool bind = [] {
    TempDir dir;
    write_file(dir.file("RO"), "x");
    ::chmod(dir.file("RO").c_str(), 0444);
    ProcessOptions options;
    options.obey_file_modes = true;
    const ProcessResult r =
        run_process("/bin/sh", {"-c", "exec 3>>\"$0\"", dir.file("RO")}, options);
    return r.exit_code != 0;
  }();
  return bind;
}

std::string program_path(std::string_view name) {
  return std::string(MIRA_TEST_BIN_DIR) + "/" + std::string(name);
}

std::string source_dir() { return MIRA_TEST_SOURCE_DIR; }

}  // namespace mira::testing
