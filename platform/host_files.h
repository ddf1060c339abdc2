// host_files.h: questions about host paths for the sysop's tools, which
// report on a board's files without opening them as the programs do: what
// stands at a path, whether this user may read, write or search it, what a
// directory holds. Nothing here changes a file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mira {

// What stat finds at a path, following links; kMissing when stat fails.
enum class HostFileKind { kMissing, kRegular, kDirectory, kFifo, kSocket, kCharDevice, kOther };

HostFileKind host_file_kind(const std::string& path);
// True when the path itself is a symbolic link (lstat).
bool host_is_symlink(const std::string& path);

// Access bits for host_may_access, as access(2) numbers them.
constexpr int kMayRead = 4, kMayWrite = 2, kMaySearch = 1;
// Whether this user (its effective ids) may access the path so.
bool host_may_access(const std::string& path, int mode);

// The process's current directory; empty when it cannot be told.
std::string current_directory();

// The names a directory holds, in the order the system gives them ("." and
// ".." among them); none when it cannot be read.
std::vector<std::string> host_directory_names(const std::string& dir);

// How host_read_whole_file went; errno_value is the failed call's errno
// for kFailed.
struct HostFileRead {
  enum class Status { kRead, kFailed, kNotRegular, kTooLarge } status = Status::kRead;
  int errno_value = 0;
};
// Reads the whole file at a path into bytes. Only a regular file of at most
// max_size bytes is read, and its open never waits (a FIFO there is refused
// at once, as kNotRegular).
HostFileRead host_read_whole_file(const std::string& path, std::size_t max_size,
                                  std::string& bytes);

}  // namespace mira
