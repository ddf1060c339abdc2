/*
 * Building blocks for a small program that takes byte-range locks and keeps them while a test
 * looks on. Numbers are parsed, the file is opened, a lock description is filled in for the caller
 * to apply, and the hold then blocks on standard input.
 */
#include "tests/support/lock_holder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mira::testing {

bool parse_number(const char* text, long long& value, char end, const char** rest) {
  // strtoll would skip leading blanks, so a digit is demanded first. With `end` ':' the text
  // "10:20" gives 10 and `rest` at "20".
  const char* digits = text + (*text == '-' || *text == '+' ? 1 : 0);
  if (*digits < '0' || *digits > '9') return false;
  char* stop = nullptr;
  errno = 0;
  value = std::strtoll(text, &stop, 10);
  if (errno != 0 || *stop != end) return false;
  if (rest != nullptr) *rest = end == '\0' ? stop : stop + 1;
  return true;
}

int open_lock_target(const char* program, const char* path) {
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) std::fprintf(stderr, "%s: %s: %s\n", program, path, std::strerror(errno));
  return fd;
}

struct flock lock_range(short type, long long start, long long length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  return fl;
}

int hold_until_input_ends(int fd) {
  // Flushed at once, since output to a pipe is buffered and the waiting test would not see it.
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

}  // namespace mira::testing
