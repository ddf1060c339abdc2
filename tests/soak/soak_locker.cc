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

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/support/lock_holder.h"

using mira::testing::parse_number;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: soak_locker FILE RECORD LENGTH\n");
    return 1;
  }
  long long record = 0, length = 0;
  if (!parse_number(argv[2], record) || !parse_number(argv[3], length) || record < 1 ||
      length < 1) {
    std::fprintf(stderr, "soak_locker: bad record or length\n");
    return 1;
  }
  const int fd = mira::testing::open_lock_target("soak_locker", argv[1]);
  if (fd < 0) return 1;
  struct flock fl = mira::testing::lock_range(F_WRLCK, (record - 1) * length, length);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if ((errno != EAGAIN && errno != EACCES) || std::chrono::steady_clock::now() > give_up) {
      std::fprintf(stderr, "soak_locker: lock: %s\n", std::strerror(errno));
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return mira::testing::hold_until_input_ends(fd);
}
