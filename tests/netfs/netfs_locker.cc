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

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tests/support/lock_holder.h"

using mira::testing::parse_number;

int main(int argc, char** argv) {
  if (argc < 4 || (std::strcmp(argv[2], "ofd") != 0 && std::strcmp(argv[2], "posix") != 0)) {
    std::fprintf(stderr, "usage: netfs_locker FILE ofd|posix r|w:START:LENGTH...\n");
    return 1;
  }
  const bool ofd = std::strcmp(argv[2], "ofd") == 0;
  const int fd = mira::testing::open_lock_target("netfs_locker", argv[1]);
  if (fd < 0) return 1;
  for (int i = 3; i < argc; ++i) {
    const char* lock = argv[i];
    const char* length_text = nullptr;
    long long start = 0, length = 0;
    if ((lock[0] != 'r' && lock[0] != 'w') || lock[1] != ':' ||
        !parse_number(lock + 2, start, ':', &length_text) || !parse_number(length_text, length)) {
      std::fprintf(stderr, "netfs_locker: bad lock %s\n", lock);
      return 1;
    }
    struct flock fl = mira::testing::lock_range(lock[0] == 'r' ? F_RDLCK : F_WRLCK, start, length);
    if (::fcntl(fd, ofd ? F_OFD_SETLK : F_SETLK, &fl) != 0) {
      if (errno == EAGAIN || errno == EACCES) {
        std::printf("refused\n");
        return 3;
      }
      std::fprintf(stderr, "netfs_locker: lock %s: %s\n", lock, std::strerror(errno));
      return 1;
    }
  }
  return mira::testing::hold_until_input_ends(fd);
}
