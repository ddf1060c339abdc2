/*
 * Asks the system directly about a path and reports a failed call through the return value, not by
 * raising a RunError.
 */
#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mira {

// host_may_access hands its mode to faccessat unchanged, so the header's numbers must equal the
// system's.
static_assert(kMayRead == R_OK && kMayWrite == W_OK && kMaySearch == X_OK);

HostFileKind host_file_kind(const std::string& path) {
  struct stat st {};
  // A link to nothing is kMissing here, though host_is_symlink is true for it.
  if (::stat(path.c_str(), &st) != 0) return HostFileKind::kMissing;
  if (S_ISREG(st.st_mode)) return HostFileKind::kRegular;
  if (S_ISDIR(st.st_mode)) return HostFileKind::kDirectory;
  if (S_ISFIFO(st.st_mode)) return HostFileKind::kFifo;
  if (S_ISSOCK(st.st_mode)) return HostFileKind::kSocket;
  if (S_ISCHR(st.st_mode)) return HostFileKind::kCharDevice;
  return HostFileKind::kOther;
}

bool host_is_symlink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool host_may_access(const std::string& path, int mode) {
  // Without AT_EACCESS the check would use the real ids.
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

std::string current_directory() {
  char cwd[4096];
  return ::getcwd(cwd, sizeof cwd) ? cwd : "";
}

std::vector<std::string> host_directory_names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

HostFileRead host_read_whole_file(const std::string& path, std::size_t max_size,
                                  std::string& bytes) {
  using Status = HostFileRead::Status;
  // The kind is checked by fstat on the open descriptor, so the file checked is the file read,
  // even if the path is replaced meanwhile. O_NOCTTY keeps a terminal at the path from becoming
  // the controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {Status::kFailed, errno};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > max_size) {
    ::close(fd);
    return {!S_ISREG(st.st_mode) ? Status::kNotRegular : Status::kTooLarge, 0};
  }
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first, as close may change errno.
      const int err = errno;
      ::close(fd);
      return {Status::kFailed, err};
    }
    if (got == 0) break;
    // Appends: what the caller's string already held stays in front, and a read that fails midway
    // leaves the part read so far.
    bytes.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return {};
}

}  // namespace mira
