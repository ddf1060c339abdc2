// soak_locker: holds a record lock the way another node's program does.
//
//   soak_locker FILE RECORD LENGTH
//
// Takes a write lock on record RECORD (from 1) of LENGTH bytes of FILE, the
// open-file-description byte range (RECORD-1)*LENGTH .. RECORD*LENGTH that a
// DOS program's LOCK covers, writes "locked" and a line end to standard
// output once it holds it, keeps it until its standard input ends and then
// ends, which releases it: the test decides how long, from what the program
// that meets the lock does, never from the clock.
// A lock that someone else holds for a moment is tried again every
// millisecond for up to ten seconds. Exit status 0 when the lock was held,
// 1 otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: soak_locker FILE RECORD LENGTH\n");
    return 1;
  }
  const long record = std::strtol(argv[2], nullptr, 10);
  const long length = std::strtol(argv[3], nullptr, 10);
  if (record < 1 || length < 1) {
    std::fprintf(stderr, "soak_locker: bad record or length\n");
    return 1;
  }
  const int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "soak_locker: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(record - 1) * length;
  fl.l_len = length;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if ((errno != EAGAIN && errno != EACCES) || std::chrono::steady_clock::now() > give_up) {
      std::fprintf(stderr, "soak_locker: lock: %s\n", std::strerror(errno));
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
