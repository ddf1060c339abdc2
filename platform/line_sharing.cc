/*
 * Wraps the Linux calls for pseudo-terminals, Unix sockets and the names they leave in the file
 * system, keeping no state between calls. Failing to make a pty pair, a listener or a link raises
 * a RunError, while the transfers report through their return values. On the listening side the
 * order is listen_on_local_socket, accept_connection, peer_is_own_user, then a byte that may carry
 * a descriptor. read_some and write_some make one bounded transfer each, whereas send_whole and
 * wait_for_close may block.
 */
#include "platform/line_sharing.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/poll_io.h"
#include "platform/run_error.h"

namespace mira {
namespace {

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The path must be shorter than sun_path, so that the zeroed structure still ends it with a NUL:
  // with Linux's 108 bytes, 107 characters fit.
  if (path.empty() || path.size() >= sizeof a.sun_path) throw_run_error(kBadFileName);
  std::memcpy(a.sun_path, path.data(), path.size());
  return a;
}

}  // namespace

PtyPair open_raw_pty_pair() {
  PtyPair pty;
  pty.master = ::open("/dev/ptmx", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (pty.master < 0) throw_errno(errno, ErrnoContext::kDevice);
  char name[128];
  // The slave stays locked until unlockpt, so these calls must come before it is opened by name.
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

int bytes_queued(int fd) {
  int queued = 0;
  return ::ioctl(fd, FIONREAD, &queued) == 0 ? queued : -1;
}

void clear_own_path(const std::string& path, OwnPath kind) {
  struct stat st {};
  // lstat looks at the link itself: stat would follow it, and a link whose target is gone would
  // look like ENOENT and stay in the way.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw_errno(errno, ErrnoContext::kPath);
  }
  const mode_t own = kind == OwnPath::kSymlink ? S_IFLNK : S_IFSOCK;
  if ((st.st_mode & S_IFMT) != own) throw_run_error(kFileAlreadyExists);
  if (::unlink(path.c_str()) != 0) throw_errno(errno, ErrnoContext::kPath);
}

void make_symlink(const std::string& target, const std::string& path) {
  if (::symlink(target.c_str(), path.c_str()) != 0) throw_errno(errno, ErrnoContext::kPath);
}

void remove_path(const std::string& path) { ::unlink(path.c_str()); }

int listen_on_local_socket(const std::string& path) {
  // Built before the path is cleared, so that a name too long for a socket fails with nothing
  // removed.
  const sockaddr_un address = socket_address(path);
  clear_own_path(path, OwnPath::kSocket);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw_errno(errno, ErrnoContext::kDevice);
  // Only the helper's own user may claim: the socket is made without
  // access for others, and each peer's user is checked as well.
  const mode_t old_mask = ::umask(0177);
  // bind creates the socket file with mode 0777 less the mask 0177, that is 0600. The mask belongs
  // to the whole process, so it is put back before any failure is handled.
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bind_errno = errno;
  ::umask(old_mask);
  if (bound != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    throw_errno(bound != 0 ? bind_errno : errno, ErrnoContext::kPath);
  }
  return fd;
}

// On Linux the new socket does not inherit the listener's non-blocking mode, so reads and sends on
// it wait unless told otherwise.
int accept_connection(int listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }

bool peer_is_own_user(int fd) {
  ucred who{};
  socklen_t len = sizeof who;
  // These are the credentials the kernel recorded when the connection was made, not something the
  // peer sends. If they cannot be had, the peer counts as a stranger.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &who, &len) != 0) return false;
  return who.uid == ::getuid() || who.uid == 0;
}

bool make_socket_pair(int pair[2]) {
  return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0;
}

int connect_local_socket(const std::string& path) {
  const sockaddr_un address = socket_address(path);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) throw_errno(errno, ErrnoContext::kDevice);
  if (::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    return sock;
  // close may change errno, which the caller reads to learn why the connection failed.
  const int err = errno;
  ::close(sock);
  errno = err;
  return -1;
}

bool send_byte_with_descriptor(int sock, char byte, int fd) {
  msghdr m{};
  // A stream socket carries a descriptor only alongside at least one byte of ordinary data.
  iovec io{&byte, 1};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN leaves out the trailing padding that CMSG_SPACE counts: on 64-bit Linux 20 against
    // 24 bytes for one int. The receiver gets a duplicate, so the caller still owns fd.
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
  }
  ssize_t r;
  do {
    r = ::sendmsg(sock, &m, MSG_NOSIGNAL);
  } while (r < 0 && errno == EINTR);
  return r == 1;
}

char receive_byte_with_descriptor(int sock, int& fd) {
  fd = -1;
  char byte = 0;
  msghdr m{};
  iovec io{&byte, 1};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  ssize_t r;
  do {
    r = ::recvmsg(sock, &m, MSG_CMSG_CLOEXEC);
  } while (r < 0 && errno == EINTR);
  // As 0 means that nothing came, a sender has to use a nonzero byte.
  if (r != 1) return 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
      std::memcpy(&fd, CMSG_DATA(c), sizeof(int));
  return byte;
}

bool read_some(int fd, std::string& out, std::size_t limit) {
  char buf[4096];
  const std::size_t want = std::min(limit, sizeof buf);
  // A read of no bytes returns 0, which would be taken for the end of the stream below.
  if (want == 0) return true;
  ssize_t got;
  do {
    got = ::read(fd, buf, want);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    out.append(buf, static_cast<std::size_t>(got));
    return true;
  }
  // An empty queue is not the end: the caller may poll and try again.
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  return false;
}

bool write_some(int fd, Peer peer, std::string& bytes, std::size_t limit) {
  const std::size_t n = std::min(bytes.size(), limit);
  if (n == 0) return true;
  ssize_t put;
  do {
    put = peer == Peer::kSocket ? ::send(fd, bytes.data(), n, MSG_DONTWAIT | MSG_NOSIGNAL)
                                : ::write(fd, bytes.data(), n);
  } while (put < 0 && errno == EINTR);
  if (put > 0) {
    // Only what was taken goes: if 4 of 10 bytes went, the other 6 stay in front for the next
    // call.
    bytes.erase(0, static_cast<std::size_t>(put));
    return true;
  }
  return put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

std::string take_waiting_bytes(int sock) {
  std::string bytes;
  char buf[4096];
  ssize_t got;
  // Stops alike when the queue is empty, at the end of the stream and on an error, so the result
  // does not tell them apart.
  while ((got = ::recv(sock, buf, sizeof buf, MSG_DONTWAIT)) > 0)
    bytes.append(buf, static_cast<std::size_t>(got));
  return bytes;
}

// Works on its own copy of the bytes. It counts on a blocking socket: on a non-blocking one a full
// buffer ends it early.
void send_whole(int sock, std::string bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put <= 0 && errno != EINTR) break;
    if (put > 0) bytes.erase(0, static_cast<std::size_t>(put));
  }
}

void shut_down(int sock, Shutdown how) {
  ::shutdown(sock, how == Shutdown::kBoth ? SHUT_RDWR : SHUT_WR);
}

void wait_for_close(int sock, int timeout_ms) {
  pollfd p{sock, POLLIN, 0};
  char buf[4096];
  // The timeout starts anew at each read: with 1000 ms, a peer that sends something every 500 ms
  // keeps the wait going.
  while (poll_retry(&p, 1, timeout_ms) > 0 && ::read(sock, buf, sizeof buf) > 0) {
  }
}

}  // namespace mira
