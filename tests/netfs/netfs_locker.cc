// netfs_locker: holds byte-range locks on a file the way another machine's
// node holds them, until told to let go.
//
//   netfs_locker FILE ofd|posix LOCK...
//
// LOCK is r:START:LENGTH (a read lock, as a shared open takes on the sharing
// byte) or w:START:LENGTH (a write lock: a record lock, an exclusive open).
// Takes every lock with F_OFD_SETLK (ofd) or F_SETLK (posix) without
// waiting, writes "locked" and a line end to standard output once it holds
// them all, and holds them until its standard input ends; then it closes the
// file, which releases them. A lock that is refused is reported as "refused"
// and a line end, with exit status 3; other failures have status 1.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4 || (std::strcmp(argv[2], "ofd") != 0 && std::strcmp(argv[2], "posix") != 0)) {
    std::fprintf(stderr, "usage: netfs_locker FILE ofd|posix r|w:START:LENGTH...\n");
    return 1;
  }
  const bool ofd = std::strcmp(argv[2], "ofd") == 0;
  const int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "netfs_locker: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const std::string lock = argv[i];
    struct flock fl {};
    char* end = nullptr;
    if (lock.size() < 5 || (lock[0] != 'r' && lock[0] != 'w') || lock[1] != ':') {
      std::fprintf(stderr, "netfs_locker: bad lock %s\n", argv[i]);
      return 1;
    }
    fl.l_type = lock[0] == 'r' ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(std::strtoll(lock.c_str() + 2, &end, 10));
    if (*end != ':') {
      std::fprintf(stderr, "netfs_locker: bad lock %s\n", argv[i]);
      return 1;
    }
    fl.l_len = static_cast<off_t>(std::strtoll(end + 1, nullptr, 10));
    if (::fcntl(fd, ofd ? F_OFD_SETLK : F_SETLK, &fl) != 0) {
      if (errno == EAGAIN || errno == EACCES) {
        std::printf("refused\n");
        return 3;
      }
      std::fprintf(stderr, "netfs_locker: lock %s: %s\n", argv[i], std::strerror(errno));
      return 1;
    }
  }
  std::printf("locked\n");
  std::fflush(stdout);
  for (;;) {
    char c;
    const ssize_t got = ::read(0, &c, 1);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
  ::close(fd);
  return 0;
}
