// line_helper.cc: the caller's line shared between an emulator and the
// bridge (see line_helper.h).
//
// The caller's side is the serial kit (serial.h): it reads the caller's
// bytes, decodes telnet, watches DCD and holds back output the caller does
// not take yet. The helper reads a source for the caller only while the kit
// holds less than kRelayBacklog bytes, and reads the caller only while the
// reader it goes to has less than kRelayBacklog bytes waiting, so that a
// caller who floods, or an emulator that sends faster than the line, is held
// by the flow control of the line itself.
//
// Claim protocol, on a Unix stream socket: the claimant connects; the helper
// answers one byte, '+' with the claimant's end of a new socket pair (the
// claimed line) or '-' for a refusal (a claim already held, a caller gone, a
// peer of another user). The claimant later sends the caller's bytes it did
// not read, shuts down its sending side, and waits for the helper to close
// the connection: then the line is back with the emulator, and the claimant
// may close its end of the claimed line without that counting as a hang-up.
#include "bridge/serial/line_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/poll_io.h"
#include "platform/run_error.h"
#include "platform/signals.h"

extern char** environ;

namespace mira {
namespace {

// Bytes waiting for a reader, or for the caller, above which the helper
// stops reading their source.
constexpr std::size_t kRelayBacklog = 4096;
// Bytes the emulator's pseudo-terminal holds for it at most: one read of
// the emulator's receive buffer takes them all.
constexpr std::size_t kEmulatorQueue = 128;
// While bytes wait for room on the emulator's pseudo-terminal, or for DCD,
// the helper looks again this often. A pseudo-terminal hands written bytes
// to its reading side some microseconds later (up to a few hundred when the
// machine is busy), so a write follows the last one by kFeedGapMs at least:
// about 64 KB a second at most, and no wait for keys typed at human speed.
constexpr int kPaceMs = 5;
constexpr int kFeedGapMs = 2;
constexpr int kCarrierPollMs = 200;
// How long a claimant waits for the helper to take the release.
constexpr int kReleaseWaitMs = 5000;
constexpr char kGranted = '+';
constexpr char kRefused = '-';

void set_cloexec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof a.sun_path) throw_run_error(kBadFileName);
  std::memcpy(a.sun_path, path.data(), path.size());
  return a;
}

// Removes what stands at `path` if it is of the kind the helper itself
// leaves there (a symbolic link, a socket); anything else is not the
// helper's to remove.
void clear_path(const std::string& path, mode_t kind) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw_errno(errno, ErrnoContext::kPath);
  }
  if ((st.st_mode & S_IFMT) != kind) throw_run_error(kFileAlreadyExists);
  if (::unlink(path.c_str()) != 0) throw_errno(errno, ErrnoContext::kPath);
}

// Reads what fd has now, up to `limit` bytes, into `out`. Returns false at
// the end of the stream or when the other end is gone.
bool read_some(int fd, std::string& out, std::size_t limit) {
  char buf[4096];
  const std::size_t want = std::min(limit, sizeof buf);
  if (want == 0) return true;
  ssize_t got;
  do {
    got = ::read(fd, buf, want);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    out.append(buf, static_cast<std::size_t>(got));
    return true;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  return false;
}

// Writes as much of `bytes` as fd takes now and drops it from `bytes`.
// Returns false when the other end is gone.
bool write_some(int fd, std::string& bytes, std::size_t limit) {
  const std::size_t n = std::min(bytes.size(), limit);
  if (n == 0) return true;
  ssize_t put;
  do {
    put = ::send(fd, bytes.data(), n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (put < 0 && errno == ENOTSOCK) put = ::write(fd, bytes.data(), n);
  } while (put < 0 && errno == EINTR);
  if (put > 0) {
    bytes.erase(0, static_cast<std::size_t>(put));
    return true;
  }
  return put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// The emulator's pseudo-terminal: the master is the helper's end; the slave
// is held open too, in raw mode, so that its input queue can be measured and
// bytes written before the emulator opens it are neither echoed nor lost.
struct EmulatorPty {
  int master = -1;
  int slave = -1;
  std::string slave_path;
};

EmulatorPty open_emulator_pty() {
  EmulatorPty pty;
  pty.master = ::open("/dev/ptmx", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (pty.master < 0) throw_errno(errno, ErrnoContext::kDevice);
  char name[128];
  if (::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0 ||
      ::ptsname_r(pty.master, name, sizeof name) != 0)
    throw_errno(errno, ErrnoContext::kDevice);
  pty.slave_path = name;
  pty.slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (pty.slave < 0) throw_errno(errno, ErrnoContext::kDevice);
  termios t{};
  if (::tcgetattr(pty.slave, &t) != 0) throw_errno(errno, ErrnoContext::kDevice);
  ::cfmakeraw(&t);
  if (::tcsetattr(pty.slave, TCSANOW, &t) != 0) throw_errno(errno, ErrnoContext::kDevice);
  return pty;
}

int listen_for_claims(const std::string& path) {
  const sockaddr_un address = socket_address(path);
  clear_path(path, S_IFSOCK);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw_errno(errno, ErrnoContext::kDevice);
  // Only the helper's own user may claim: the socket is made without
  // access for others, and each peer's user is checked as well.
  const mode_t old_mask = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bind_errno = errno;
  ::umask(old_mask);
  if (bound != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    throw_errno(bound != 0 ? bind_errno : errno, ErrnoContext::kPath);
  }
  return fd;
}

bool peer_may_claim(int fd) {
  ucred who{};
  socklen_t len = sizeof who;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &who, &len) != 0) return false;
  return who.uid == ::getuid() || who.uid == 0;
}

// Sends one byte, with `fd` attached when it is not -1.
bool send_answer(int sock, char answer, int fd) {
  msghdr m{};
  iovec io{&answer, 1};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
  }
  ssize_t r;
  do {
    r = ::sendmsg(sock, &m, MSG_NOSIGNAL);
  } while (r < 0 && errno == EINTR);
  return r == 1;
}

// Receives the helper's answer; the descriptor it carried in `fd`, else -1.
char receive_answer(int sock, int& fd) {
  fd = -1;
  char answer = 0;
  msghdr m{};
  iovec io{&answer, 1};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  ssize_t r;
  do {
    r = ::recvmsg(sock, &m, MSG_CMSG_CLOEXEC);
  } while (r < 0 && errno == EINTR);
  if (r != 1) return 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
      std::memcpy(&fd, CMSG_DATA(c), sizeof(int));
  return answer;
}

std::vector<char*> argv_of(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// What the child's descriptors 0 to 2 become: the helper's own, except one
// that carries the caller's line (a connection handed over on standard
// input or output), which the child must not read or write. Standard input
// then becomes a pipe that stays open as long as the helper runs (an
// emulator without a terminal ends at the end of its input), standard
// output and error /dev/null.
struct ChildStdio {
  int fds[3] = {0, 1, 2};
  int held_pipe = -1;  // the write end kept by the helper
};

bool same_open_file(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

ChildStdio child_stdio(const std::vector<int>& line_fds) {
  ChildStdio io;
  for (int std_fd = 0; std_fd < 3; ++std_fd) {
    bool is_line = false;
    for (const int l : line_fds) is_line = is_line || l == std_fd || same_open_file(l, std_fd);
    if (!is_line) continue;
    if (std_fd == 0) {
      int p[2];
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

// Starts `command` with `extra_env` added; its descriptors 0 to 2 from `io`.
pid_t spawn(const std::vector<std::string>& command, const std::vector<std::string>& extra_env,
            const ChildStdio& io) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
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
    for (int std_fd = 0; std_fd < 3; ++std_fd)
      if (io.fds[std_fd] != std_fd && ::dup2(io.fds[std_fd], std_fd) < 0) ::_exit(127);
    for (const int sig : {SIGHUP, SIGTERM, SIGPIPE, SIGINT}) ::signal(sig, SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    if (std::strchr(argv[0], '/') == nullptr) ::execvpe(argv[0], argv.data(), envp.data());
    std::fprintf(stderr, "miraline: cannot run %s: %s\n", argv[0], std::strerror(errno));
    ::_exit(127);
  }
  return pid;
}

int pidfd_of(pid_t pid) {
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) throw_errno(errno, ErrnoContext::kDevice);
  set_cloexec(static_cast<int>(fd));
  return static_cast<int>(fd);
}

int exit_status_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// Waits for the child; true with its status once it has ended.
bool child_ended(pid_t pid, int& status, bool wait) {
  int raw = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &raw, wait ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid) return false;
  status = exit_status_of(raw);
  return true;
}

// The descriptors a MIRA_COMn value hands over ("fd:3", "telnet:0",
// "fd:3,4"); none for a device path.
std::vector<int> handed_descriptors(const std::string& line) {
  std::vector<int> fds;
  std::size_t at = line.find(':');
  if (at == std::string::npos ||
      (line.compare(0, at, "fd") != 0 && line.compare(0, at, "telnet") != 0))
    return fds;
  const char* p = line.c_str() + at + 1;
  while (*p != '\0') {
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    if (end == p) break;
    fds.push_back(static_cast<int>(n));
    p = *end == ',' ? end + 1 : end;
    if (*end != ',') break;
  }
  return fds;
}

bool carrier_up() {
  // serial_chars_waiting keeps held output moving and reads what came; the
  // carrier itself is DCD (serial port) or the line being open.
  serial_chars_waiting();
  return !serial_carrier_lost();
}

// SIGHUP and SIGTERM end the helper as a hang-up of the caller would.
extern "C" void on_helper_hangup_signal(int) { serial_note_hangup_signal(); }

// The helper's state while it runs.
class Helper {
 public:
  explicit Helper(const LineHelperOptions& o) : options_(o) {}

  int run(std::string& step) {
    step = "the caller's line " + options_.line;
    serial_catch_signals();
    set_signal_handler(SIGHUP, on_helper_hangup_signal, true);
    set_signal_handler(SIGTERM, on_helper_hangup_signal, true);
    serial_open_device(options_.line, 8, 0, options_.speed, options_.flow);
    serial_set_carrier_watch(true);
    serial_set_loss_report(false);
    for (const int fd : handed_descriptors(options_.line)) set_cloexec(fd);
    if (options_.wait_for_carrier) {
      wait_for_carrier();
      serial_flush_input();  // what came before the carrier was the modem's, not the caller's
    }

    step = "the emulator's pseudo-terminal";
    pty_ = open_emulator_pty();
    step = "the link " + options_.com_link;
    clear_path(options_.com_link, S_IFLNK);
    if (::symlink(pty_.slave_path.c_str(), options_.com_link.c_str()) != 0)
      throw_errno(errno, ErrnoContext::kPath);
    linked_ = true;
    step = "the claim socket " + options_.claim_socket;
    listener_ = listen_for_claims(options_.claim_socket);

    step = "the command " + options_.command.front();
    ChildStdio io = child_stdio(handed_descriptors(options_.line));
    held_stdin_ = io.held_pipe;
    child_ = spawn(
        options_.command,
        {"MIRA_LINE_CLAIM=" + options_.claim_socket, "MIRA_LINE_COM=" + options_.com_link}, io);
    for (int std_fd = 0; std_fd < 3; ++std_fd)
      if (io.fds[std_fd] != std_fd) ::close(io.fds[std_fd]);
    child_fd_ = pidfd_of(child_);
    step.clear();

    int status = 0;
    while (!child_ended(child_, status, false)) {
      relay();
      wait_for_work();
    }
    finish();
    return status;
  }

  ~Helper() {
    if (linked_) ::unlink(options_.com_link.c_str());
    if (listener_ >= 0) ::unlink(options_.claim_socket.c_str());
    close_descriptor(listener_);
    close_descriptor(claim_);
    close_descriptor(claimed_);
    close_descriptor(draining_);
    close_descriptor(pty_.master);
    close_descriptor(pty_.slave);
    close_descriptor(child_fd_);
    close_descriptor(held_stdin_);
  }

 private:
  void wait_for_carrier() {
    while (!serial_hangup_signalled() && !carrier_up()) {
      pollfd p{serial_poll_fd(), POLLIN, 0};
      poll_retry(&p, 1, kCarrierPollMs);
    }
  }

  // One round of moving bytes, each source read only while its target has
  // room.
  void relay() {
    watch_caller();
    if (!caller_gone_ && serial_chars_waiting()) {
      std::string& target = claimed_ >= 0 ? to_bridge_ : to_emulator_;
      int c;
      while (target.size() < kRelayBacklog && (c = serial_read_char()) >= 0)
        target.push_back(static_cast<char>(c));
    }
    feed_emulator();
    if (pty_.master >= 0 && !caller_gone_ && serial_output_held() < kRelayBacklog) {
      std::string from_dos;
      read_some(pty_.master, from_dos, kRelayBacklog - serial_output_held());
      serial_send_text(from_dos);
    }
    if (claimed_ >= 0) {
      if (!write_some(claimed_, to_bridge_, kRelayBacklog)) bridge_hung_up();
    }
    // A release is taken before the claimed line is read: a claimant that
    // has released and gone closes its line, which is then no hang-up.
    if (claim_ >= 0) read_release();
    for (int* bridge : {&claimed_, &draining_}) {
      if (*bridge < 0 || serial_output_held() >= kRelayBacklog) continue;
      std::string from_bridge;
      const bool open = read_some(*bridge, from_bridge, kRelayBacklog - serial_output_held());
      if (!caller_gone_) serial_send_text(from_bridge);
      if (!open) {
        if (bridge == &claimed_) {
          bridge_hung_up();
        } else {
          close_descriptor(draining_);
        }
      }
    }
    if (listener_ >= 0) take_claims();
    watch_caller();
  }

  // Writes to the emulator at most kEmulatorQueue bytes, and only once it
  // has read what came before. A queue just written may still look empty
  // (see kFeedGapMs): the next write waits for the gap as well.
  void feed_emulator() {
    if (pty_.master < 0 || to_emulator_.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_feed_ < std::chrono::milliseconds(kFeedGapMs)) return;
    int queued = 0;
    if (::ioctl(pty_.slave, FIONREAD, &queued) != 0 || queued > 0) return;
    write_some(pty_.master, to_emulator_, kEmulatorQueue);
    last_feed_ = now;
  }

  void watch_caller() {
    if (caller_gone_) return;
    if (serial_hangup_signalled() || serial_carrier_lost()) caller_hung_up();
  }

  // The caller is gone: both readers see the line drop. The emulator's
  // pseudo-terminal is hung up by closing its master; the caller's line is
  // closed (on a pseudo-terminal, the only hang-up there is).
  void caller_hung_up() {
    caller_gone_ = true;
    serial_close();
    to_bridge_.clear();
    to_emulator_.clear();
    if (claimed_ >= 0) ::shutdown(claimed_, SHUT_RDWR);
    close_descriptor(pty_.master);
    close_descriptor(pty_.slave);
  }

  // The claimant shut its line down (the bridge dropping DTR) while it held
  // the claim: the caller is hung up.
  void bridge_hung_up() {
    if (!caller_gone_) {
      serial_set_dtr(false);
      caller_hung_up();
    }
    close_descriptor(claimed_);
  }

  void take_claims() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      if (claim_ >= 0 || claimed_ >= 0 || caller_gone_ || !peer_may_claim(fd)) {
        send_answer(fd, kRefused, -1);
        ::close(fd);
        continue;
      }
      int pair[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        send_answer(fd, kRefused, -1);
        ::close(fd);
        continue;
      }
      if (!send_answer(fd, kGranted, pair[1])) {
        ::close(pair[0]);
        ::close(pair[1]);
        ::close(fd);
        continue;
      }
      ::close(pair[1]);
      set_nonblocking(pair[0]);
      set_nonblocking(fd);
      claim_ = fd;
      claimed_ = pair[0];
      close_descriptor(draining_);
      leftovers_.clear();
    }
  }

  // Reads the claimant's release: the bytes it did not read, then the end
  // of its stream. The line goes back to the emulator in the order the
  // caller typed: what was already waiting for the emulator, what the
  // claimant did not read, what the helper had not yet handed to it.
  void read_release() {
    if (read_some(claim_, leftovers_, kRelayBacklog * 16)) return;
    if (!caller_gone_) to_emulator_ += leftovers_ + to_bridge_;
    leftovers_.clear();
    to_bridge_.clear();
    close_descriptor(claim_);
    close_descriptor(draining_);
    draining_ = claimed_;  // what the claimant still sent goes out
    claimed_ = -1;
  }

  void wait_for_work() {
    pollfd p[7];
    nfds_t n = 0;
    p[n++] = {child_fd_, POLLIN, 0};
    // The caller's line is watched only while its bytes have somewhere to
    // go: a full reader is looked at again after kPaceMs instead.
    const std::string& target = claimed_ >= 0 ? to_bridge_ : to_emulator_;
    const bool caller_room = target.size() < kRelayBacklog;
    if (serial_poll_fd() >= 0 && !caller_gone_ && caller_room)
      p[n++] = {serial_poll_fd(), POLLIN, 0};
    if (listener_ >= 0) p[n++] = {listener_, POLLIN, 0};
    if (claim_ >= 0) p[n++] = {claim_, POLLIN, 0};
    const bool room = serial_output_held() < kRelayBacklog;
    if (pty_.master >= 0 && room) p[n++] = {pty_.master, POLLIN, 0};
    if (claimed_ >= 0) {
      p[n++] = {claimed_,
                static_cast<short>((room ? POLLIN : 0) | (to_bridge_.empty() ? 0 : POLLOUT)), 0};
    }
    if (draining_ >= 0 && room) p[n++] = {draining_, POLLIN, 0};
    int timeout = -1;
    if (!to_emulator_.empty() && pty_.master >= 0) timeout = kFeedGapMs;
    if (!caller_gone_) timeout = caller_room ? (timeout < 0 ? kCarrierPollMs : timeout) : kPaceMs;
    poll_retry(p, n, timeout);
  }

  // The command has ended: the caller is hung up and the line given back.
  void finish() {
    if (claimed_ >= 0) ::shutdown(claimed_, SHUT_RDWR);
    if (!caller_gone_) {
      // What the emulator sent last goes out before the hang-up.
      for (int i = 0; i < 8 && pty_.master >= 0; ++i) {
        std::string from_dos;
        if (!read_some(pty_.master, from_dos, kRelayBacklog) || from_dos.empty()) break;
        serial_send_text(from_dos);
      }
      serial_set_dtr(false);
    }
    serial_close();
  }

  const LineHelperOptions& options_;
  EmulatorPty pty_;
  bool linked_ = false;
  int listener_ = -1;
  int claim_ = -1;     // the claimant's claim connection
  int claimed_ = -1;   // the helper's end of the claimed line
  int draining_ = -1;  // the same after the release, read until it ends
  pid_t child_ = -1;
  int child_fd_ = -1;
  int held_stdin_ = -1;
  bool caller_gone_ = false;
  std::string to_emulator_, to_bridge_, leftovers_;
  std::chrono::steady_clock::time_point last_feed_{};
};

}  // namespace

int run_line_helper(const LineHelperOptions& options, std::string& step) {
  Helper helper(options);
  return helper.run(step);
}

int run_line_claim(const std::string& claim_socket, int port,
                   const std::vector<std::string>& command) {
  const sockaddr_un address = socket_address(claim_socket);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) throw_errno(errno, ErrnoContext::kDevice);
  int line = -1;
  char answer = 0;
  std::string why = "refused: claimed already, or the caller is gone";
  if (::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    answer = receive_answer(sock, line);
    if (answer != kGranted && answer != kRefused) why = "the line helper did not answer";
  } else {
    why = std::string("no line helper there: ") + std::strerror(errno);
  }
  if (answer != kGranted || line < 0) {
    std::fprintf(stderr, "miraline: %s: the line was not handed over (%s)\n", claim_socket.c_str(),
                 why.c_str());
    ::close(sock);
    if (line >= 0) ::close(line);
    return 1;
  }
  // The command inherits the line (no close-on-exec on this one descriptor);
  // a hang-up signal to the session must not end the claimant before the
  // release.
  const int inherited = ::fcntl(line, F_DUPFD, 3);
  if (inherited < 0) throw_errno(errno, ErrnoContext::kDevice);
  ::close(line);
  for (const int sig : {SIGHUP, SIGTERM, SIGINT}) ::signal(sig, SIG_IGN);
  const pid_t pid =
      spawn(command, {"MIRA_COM" + std::to_string(port) + "=fd:" + std::to_string(inherited)},
            ChildStdio{});
  int status = 1;
  child_ended(pid, status, true);

  // The caller's bytes the command did not read go back with the release.
  set_nonblocking(inherited);
  std::string unread;
  char buf[4096];
  ssize_t got;
  while ((got = ::recv(inherited, buf, sizeof buf, MSG_DONTWAIT)) > 0)
    unread.append(buf, static_cast<std::size_t>(got));
  while (!unread.empty()) {
    const ssize_t put = ::send(sock, unread.data(), unread.size(), MSG_NOSIGNAL);
    if (put <= 0 && errno != EINTR) break;
    if (put > 0) unread.erase(0, static_cast<std::size_t>(put));
  }
  ::shutdown(sock, SHUT_WR);
  pollfd p{sock, POLLIN, 0};
  while (poll_retry(&p, 1, kReleaseWaitMs) > 0 && ::read(sock, buf, sizeof buf) > 0) {
  }
  ::close(sock);
  ::close(inherited);
  return status;
}

}  // namespace mira
