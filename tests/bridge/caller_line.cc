/*
 * Runs a child process with its standard streams on pipes while the test plays the far end of its
 * line. The waits poll in short slices against a steady-clock deadline, append what arrives to a
 * Received buffer and drain the console too, so a full pipe cannot stall the child. The exit
 * status is collected once into RunningBridge, which the waits share. start_process() comes first
 * and finish() last, since it closes the console.
 */
#include "tests/bridge/caller_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/test_support.h"

namespace mira::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as forever. Part milliseconds are dropped, so
// 0.9 ms left already counts as expired.
int ms_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Reads what is there without waiting; notes the end of input (a read of
// 0, or EIO from a pty master whose slave is gone).
void read_some(Received& r) {
  // Ends at EAGAIN on a non-blocking descriptor; on a blocking one, as finish() sets up, it runs
  // to the end of input.
  for (;;) {
    char buf[4096];
    const ssize_t got = ::read(r.fd, buf, sizeof buf);
    if (got > 0) {
      r.bytes.append(buf, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // Errors other than EAGAIN count as the end too, so loops that test at_end stop.
    if (got == 0 || errno != EAGAIN) r.at_end = true;
    return;
  }
}

// The -1 makes a second close harmless, as when close_pty() follows hang_up().
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A child can be waited for only once, so later calls answer from `ended`. With WNOHANG, false
// means it still runs.
bool reap(RunningBridge& b, int options) {
  if (b.ended) return true;
  int status = 0;
  if (::waitpid(b.pid, &status, options) != b.pid) return false;
  b.ended = true;
  if (WIFEXITED(status)) b.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) b.signal = WTERMSIG(status);
  return true;
}

// Reads what a writer that has ended still has on its way: a pty or a
// loopback socket may deliver a few milliseconds after the write returned.
void take_the_rest(Received& r) {
  // Limits the silence, not the total: each arrival starts a new 50 ms.
  constexpr int kQuietMs = 50;
  while (r.fd >= 0 && !r.at_end) {
    pollfd p{r.fd, POLLIN, 0};
    if (::poll(&p, 1, kQuietMs) <= 0) return;
    read_some(r);
  }
}

// Waits up to `ms` for either end to have input and reads it.
void pump(Received* end, RunningBridge& b, int ms) {
  pollfd p[2];
  Received* of[2];
  nfds_t n = 0;
  for (Received* r : {end, &b.console}) {
    // An ended descriptor polls ready at once and would make the callers spin. With none left,
    // poll simply sleeps for `ms`.
    if (r == nullptr || r->fd < 0 || r->at_end) continue;
    of[n] = r;
    p[n++] = {r->fd, POLLIN, 0};
  }
  if (::poll(p, n, ms) <= 0) return;
  // Any event counts, since a hangup may come without POLLIN and must reach read_some() to set
  // at_end.
  for (nfds_t i = 0; i < n; ++i)
    if (p[i].revents != 0) read_some(*of[i]);
}

}  // namespace

CallerPty open_caller_pty() {
  CallerPty p = open_pseudo_terminal(true);
  ::fcntl(p.master, F_SETFL, O_NONBLOCK);
  return p;
}

void hang_up(CallerPty& pty) { close_fd(pty.master); }

void close_pty(CallerPty& pty) {
  close_fd(pty.master);
  close_fd(pty.slave);
}

TcpCall open_tcp_call() {
  TcpCall c = open_loopback_connection();
  ::fcntl(c.client, F_SETFL, O_NONBLOCK);
  return c;
}

void close_tcp_call(TcpCall& call) {
  close_fd(call.server);
  close_fd(call.client);
}

// `keys` must fit in the pipe's buffer: they are written before there is a child to read them.
RunningBridge start_process(const std::string& program, const std::vector<std::string>& args,
                            const std::string& cwd, const std::map<std::string, std::string>& env,
                            const std::vector<std::string>& unset_env, std::string_view keys,
                            bool keyboard_stays_open, const std::vector<std::pair<int, int>>& fds) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  // Close-on-exec keeps the child from holding in[1], which would hide the end of its own
  // keyboard; the dup2 copies below stay open.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();

  ChildVectors child = child_vectors(program, args, env, unset_env);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  // Actions run in order, so {5, 3} then {3, 4} makes 4 a copy of 5.
  for (const auto& [from, to] : fds) posix_spawn_file_actions_adddup2(&fa, from, to);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, so the SIGPIPE setting above would otherwise reach
  // the child.
  for (int sig : {SIGPIPE, SIGHUP, SIGTERM, SIGUSR1}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The keys wait in the pipe before the program starts, as keys typed
  // before it was started wait in a keyboard buffer.
  put(in[1], keys);
  RunningBridge b;
  if (posix_spawn(&b.pid, program.c_str(), &fa, &attr, child.argv.data(), child.envp.data()) != 0)
    std::abort();
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(in[0]);
  ::close(out[1]);
  // The child's ends had to be closed here first: an open out[1] would keep the console from ever
  // ending.
  b.keyboard = in[1];
  b.console.fd = out[0];
  ::fcntl(b.console.fd, F_SETFL, O_NONBLOCK);
  if (!keyboard_stays_open) close_fd(b.keyboard);
  return b;
}

bool wait_for(Received& end, std::string_view text, RunningBridge& bridge, int timeout_ms,
              std::size_t from) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Searches all bytes kept, so a text split over two reads is found.
  const auto seen = [&] {
    return end.bytes.size() >= from && end.bytes.find(text, from) != std::string::npos;
  };
  for (;;) {
    if (seen()) return true;
    const int left = ms_until(deadline);
    if (left == 0) return false;
    // The console is passed as null because pump() adds it itself. The 50 ms slice lets a silent
    // exit be noticed.
    pump(&end == &bridge.console ? nullptr : &end, bridge, std::min(left, 50));
    if (reap(bridge, WNOHANG)) {  // it sends nothing more: take what is on its way
      take_the_rest(end);
      return seen();
    }
  }
}

bool receive_until(Received& end, std::string_view text, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (end.bytes.find(text) == std::string::npos) {
    const int left = ms_until(deadline);
    // Unlike wait_for(), this watches no process, so only the deadline or the end of input stops
    // it.
    if (left == 0 || end.at_end) return false;
    pollfd p{end.fd, POLLIN, 0};
    if (::poll(&p, 1, left) > 0) read_some(end);
  }
  return true;
}

bool ended_within(RunningBridge& bridge, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!reap(bridge, WNOHANG)) {
    const int left = ms_until(deadline);
    if (left == 0) return false;
    pump(nullptr, bridge, std::min(left, 20));
  }
  return true;
}

void finish(RunningBridge& bridge, Received* end, int timeout_ms) {
  // A child waiting for keys sees the end of input and can leave by itself.
  close_fd(bridge.keyboard);
  if (!ended_within(bridge, timeout_ms)) {
    ::kill(bridge.pid, SIGKILL);
    reap(bridge, 0);
  }
  // Blocking reads to the end: the bridge is gone, so its console ends.
  ::fcntl(bridge.console.fd, F_SETFL, 0);
  while (!bridge.console.at_end) read_some(bridge.console);
  close_fd(bridge.console.fd);
  if (end != nullptr) take_the_rest(*end);
}

void put(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      // A write may take only part; the loop goes on from there.
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The buffer is full: wait for room, then retry, with no overall time limit.
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      std::abort();
    }
  }
}

}  // namespace mira::testing
