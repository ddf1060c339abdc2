/*
 * Loops over pread and pwrite, which take their offset as an argument, so the descriptor's own
 * file position is neither used nor moved.
 */
#include "platform/file_io.h"

#include <unistd.h>

#include <cerrno>

#include "platform/run_error.h"
#include "platform/signals.h"

namespace mira {

std::size_t read_at(int fd, void* buffer, std::size_t length, std::uint64_t at) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd, out + done, length - done, static_cast<off_t>(at + done));
    if (got < 0 && interrupted_call(errno)) continue;
    if (got < 0) throw_errno(errno);
    // Zero means the end of the file: with 10 bytes left and a length of 16, the first pass gets
    // 10, the second 0, and 10 is returned.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t read_once_at(int fd, void* buffer, std::size_t length, std::uint64_t at) {
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, length, static_cast<off_t>(at));
    if (got < 0 && interrupted_call(errno)) continue;
    if (got < 0) throw_errno(errno);
    return static_cast<std::size_t>(got);
  }
}

void write_all_at(int fd, const std::uint8_t* bytes, std::size_t length, std::uint64_t at) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t put = ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(at + done));
    if (put < 0 && interrupted_call(errno)) continue;
    // A pwrite that returns 0 sets no errno, so ENOSPC stands in for it; merely going round again
    // could loop forever.
    if (put <= 0) throw_errno(put < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(put);
  }
}

void write_all_at(int fd, std::string_view bytes, std::uint64_t at) {
  write_all_at(fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), at);
}

}  // namespace mira
