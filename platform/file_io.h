// file_io.h: reads and writes of a host file at an offset, and closing a file
// when the step that opened it fails. Interrupted calls are tried again;
// other failures raise the matching RunError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos_file.h"
#include "platform/text_file.h"

namespace mira {

// Reads up to `length` bytes from offset `at`. Returns how many were read:
// fewer only where the file ends.
std::size_t read_at(int fd, void* buffer, std::size_t length, std::uint64_t at);

// One read of up to `length` bytes from offset `at` (tried again only when
// interrupted before it read anything). Of a regular file, fewer bytes than
// asked for means the file ends there: no second read is needed to learn it.
std::size_t read_once_at(int fd, void* buffer, std::size_t length, std::uint64_t at);

// Writes all of `bytes` at offset `at`. A write that makes no progress is
// "Disk full" (61).
void write_all_at(int fd, std::string_view bytes, std::uint64_t at);
void write_all_at(int fd, const std::uint8_t* bytes, std::size_t length, std::uint64_t at);

// Runs op(); when it throws, closes the file first and lets the error go on.
template <typename Op>
void close_on_error(DosFile& f, Op&& op) {
  try {
    op();
  } catch (...) {
    close_dos_file(f);
    throw;
  }
}

template <typename Op>
void close_on_error(TextReader& r, Op&& op) {
  close_on_error(r.file, op);
}

}  // namespace mira
