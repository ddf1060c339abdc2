/*
 * Starts a command with a chosen environment and standard descriptors, and turns its end into one
 * exit status. The ChildStdio from child_stdio is passed to spawn_child, and close_child_copies
 * then drops the parent's copies, while held_pipe stays open. The pid serves both
 * child_end_descriptor, for waiting in a poll, and child_ended, which collects the status.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/run_error.h"

extern char** environ;

namespace mira {
namespace {

// The pointers borrow the strings' storage, so the vector passed in must outlive the result and
// stay unchanged.
std::vector<char*> argv_of(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Compares device and inode, which also finds a line that was duplicated under another descriptor
// number.
bool same_open_file(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int exit_status_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

ChildStdio child_stdio(const std::vector<int>& line_fds) {
  ChildStdio io;
  for (int std_fd = 0; std_fd < 3; ++std_fd) {
    bool is_line = false;
    for (const int l : line_fds) is_line = is_line || l == std_fd || same_open_file(l, std_fd);
    if (!is_line) continue;
    if (std_fd == 0) {
      int p[2];
      // Close-on-exec keeps the write end out of the child; if it inherited one, it would never
      // see the end of its own input.
      if (::pipe2(p, O_CLOEXEC) != 0) throw_errno(errno, ErrnoContext::kDevice);
      io.fds[0] = p[0];
      io.held_pipe = p[1];
    } else {
      io.fds[std_fd] = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (io.fds[std_fd] < 0) throw_errno(errno, ErrnoContext::kFile);
    }
  }
  return io;
}

void close_child_copies(ChildStdio& io) {
  for (int std_fd = 0; std_fd < 3; ++std_fd)
    if (io.fds[std_fd] != std_fd) ::close(io.fds[std_fd]);
}

pid_t spawn_child(const std::vector<std::string>& command,
                  const std::vector<std::string>& extra_env, const ChildStdio& io,
                  const char* program) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // The comparison includes the '=', so TERM=x replaces TERM=y but leaves TERMINAL=z alone.
    for (const std::string& x : extra_env)
      replaced = replaced || entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replaced) env_strings.push_back(entry);
  }
  for (const std::string& x : extra_env) env_strings.push_back(x);
  std::vector<char*> envp = argv_of(env_strings);
  std::vector<char*> argv = argv_of(command);
  const pid_t pid = ::fork();
  if (pid < 0) throw_errno(errno, ErrnoContext::kDevice);
  if (pid == 0) {
    // The copy dup2 makes is not close-on-exec, so it survives execve while the original closes.
    for (int std_fd = 0; std_fd < 3; ++std_fd)
      if (io.fds[std_fd] != std_fd && ::dup2(io.fds[std_fd], std_fd) < 0) ::_exit(127);
    // A signal the parent ignores would stay ignored across execve.
    for (const int sig : {SIGHUP, SIGTERM, SIGPIPE, SIGINT}) ::signal(sig, SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    if (std::strchr(argv[0], '/') == nullptr) ::execvpe(argv[0], argv.data(), envp.data());
    std::fprintf(stderr, "%s: cannot run %s: %s\n", program, argv[0], std::strerror(errno));
    ::_exit(127);
  }
  return pid;
}

int child_end_descriptor(pid_t pid) {
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) throw_errno(errno, ErrnoContext::kDevice);  // close-on-exec, as pidfd_open makes it
  return static_cast<int>(fd);
}

bool child_ended(pid_t pid, int& status, bool wait) {
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &raw, wait ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  // With WNOHANG a running child gives 0, and status is left untouched. Success reaps the child,
  // so true comes once per pid.
  if (r != pid) return false;
  status = exit_status_of(raw);
  return true;
}

}  // namespace mira
