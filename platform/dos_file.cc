#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dos_path.h"
#include "platform/file_io.h"
#include "platform/run_error.h"
#include "platform/signals.h"

namespace mira {
namespace {

// The sentinel byte of the sharing locks, far past any data.
constexpr off_t kSentinelOffset = static_cast<off_t>(1) << 62;

ConflictRetryHook g_retry_hook = nullptr;
bool g_inspection_only = false;

// Sets a lock; OFD locks first, process locks where a file system refuses
// OFD locks with EINVAL. Returns errno, 0 on success.
int set_lock(int fd, short type, off_t start, off_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  if (errno != EINVAL) return errno;
  fl.l_pid = 0;
  if (::fcntl(fd, F_SETLK, &fl) == 0) return 0;
  return errno;
}

std::int64_t nanos(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::int64_t>(st.st_size), nanos(st.st_mtim), nanos(st.st_ctim)};
}

// Runs one try of an operation until it succeeds, trying a sharing conflict
// again while the retry hook allows it. A try returns 0 or the error number
// it failed with.
template <typename Try, typename Raise>
void retrying_conflicts(Try attempt, Raise raise) {
  for (int failures = 0;; ++failures) {
    const int number = attempt();
    if (number == 0) return;
    if (number != kPermissionDenied || g_retry_hook == nullptr || !g_retry_hook(number, failures))
      raise(number);
  }
}

bool parent_directory_missing(const std::string& host_path) {
  const auto slash = host_path.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  struct stat st {};
  return ::stat(host_path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

// Opens a DOS path: the name in its exact case first (or as a kept listing
// of its directory spells it), which is the match that wins anyway and needs
// no look-up before the open; directories not yet kept are tried as written
// too. Only when that finds nothing is the name matched against the
// directory's entries without case. Returns the descriptor (or -1 with
// errno) and the host path it names.
int open_dos_name(std::string_view dos_path, int flags, PathUse use, std::string& host_path) {
  FirstTry first = first_try_path(dos_path, false);
  host_path = first.path;
  int fd = open_retrying(host_path.c_str(), flags & ~O_CREAT, 0666);
  if (fd >= 0 && !first.directories_known) note_directories_as_written(dos_path);
  if (fd >= 0 || errno != ENOENT) return fd;
  if (!first.directories_known) {
    // The directory as written, listed, proves itself and spells the name;
    // where it does not open, one may be spelt in another case: look them
    // up. Then try again.
    list_directory_as_written(dos_path);
    const std::string tried = host_path;
    first = first_try_path(dos_path, true);
    host_path = first.path;
    if (host_path != tried) {
      fd = open_retrying(host_path.c_str(), flags & ~O_CREAT, 0666);
      if (fd >= 0 || errno != ENOENT) return fd;
    }
  }
  // The spelling of a kept listing has gone: the listing is out of date.
  if (first.from_kept_listing) forget_listing_of(host_path);
  bool from_kept_listing = false;
  host_path = resolve_dos_path_after_miss(dos_path, use, first.as_written, &from_kept_listing);
  int created = open_retrying(host_path.c_str(), flags, 0666);
  if (created < 0 && errno == ENOENT && from_kept_listing) {
    // The name came from a kept listing of its directory, and the file has
    // gone since (another program may have made it again in another case).
    const std::string gone = host_path;
    forget_listing_of(gone);
    host_path = resolve_dos_path_after_miss(dos_path, use, true);
    created = host_path == gone ? -1 : open_retrying(host_path.c_str(), flags, 0666);
    if (host_path == gone) errno = ENOENT;
  }
  const int err = errno;
  if (created >= 0 && (flags & O_CREAT) != 0) note_created_file(host_path);
  errno = err;
  return created;
}

// Why a try of an open failed, beyond its number: the errno, or the words
// for a file of the wrong kind.
struct OpenFailure {
  int err = 0;
  const char* cause = nullptr;
  bool directory = false;  // the name is a directory's
};

// What stands at a name where a regular file belongs, in plain words.
const char* kind_of_non_file(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory stands there, not a file";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe) stands there, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device stands there, not a regular file";
  if (S_ISSOCK(mode)) return "a socket stands there, not a regular file";
  return "it is not a regular file";
}

// The open(2) flags of a mode: never blocking, never taking a terminal,
// closed at exec; with Links::kRefuse a symbolic link is not followed.
int open_flags(OpenMode mode, Links links) {
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (links == Links::kRefuse) flags |= O_NOFOLLOW;
  switch (mode) {
    case OpenMode::kInput:
      return flags | O_RDONLY;
    case OpenMode::kReadWriteExisting:
      return flags | O_RDWR;
    case OpenMode::kReadWriteOrCreate:
    case OpenMode::kOutput:
      return flags | O_RDWR | O_CREAT;
    case OpenMode::kAppend:
      return flags | O_RDWR | O_CREAT | O_APPEND;
  }
  return flags;
}

// One try of an open: 0 with the file in `out`, or the error number (with
// its errno or cause in `why`). With `dos_path` given, the file that DOS
// path names (its host path found by the open); otherwise the host path.
// out.host_path is the path tried either way. `found` is told whether the
// name opened (so the file is there, whatever fails after).
//
// The open never blocks (O_NONBLOCK: a FIFO opens at once, its writer or
// not), and whatever it opened is asked what it is before anything is read
// or written: only a regular file is taken.
int open_once(std::string host_path, OpenMode mode, Share share, int record_length, DosFile& out,
              OpenFailure& why, std::string_view dos_path = {}, bool* found = nullptr,
              Links links = Links::kFollow) {
  why = OpenFailure{};
  out.host_path = host_path;
  out.dos_path = std::string(dos_path);
  if (g_inspection_only && (mode != OpenMode::kInput || share != Share::kShared))
    return kBadFileMode;
  const bool must_exist = mode == OpenMode::kInput || mode == OpenMode::kReadWriteExisting;
  const int flags = open_flags(mode, links);
  int fd = -1;
  try {
    fd = dos_path.empty()
             ? open_retrying(host_path.c_str(), flags, 0666)
             : open_dos_name(dos_path, flags, must_exist ? PathUse::kExisting : PathUse::kCreate,
                             host_path);
  } catch (RunError& e) {
    name_file_of(e, dos_path, host_path);
    throw;
  }
  out.host_path = host_path;
  if (found != nullptr) *found = fd >= 0;
  if (fd < 0) {
    const int err = errno;
    why.err = err;
    // DOS tells a missing directory from a missing file; a file that may be
    // created is missing only when its directory is.
    if (err == ENOENT && (!must_exist || parent_directory_missing(host_path)))
      return error_number_for_errno(err, ErrnoContext::kPath);
    return error_number_for_errno(err);
  }
  // The sharing lock first, then the file as it stands under the lock: its
  // type and its stamp (a shared open for reading and writing then needs no
  // look of its own at the length, record_count_at_open). In inspection mode
  // no sharing lock is taken. A shared open for output lets its truncation
  // ask: only a regular file can be truncated (EINVAL otherwise), and what
  // it found is not kept, since it is emptied.
  const int lock_err =
      g_inspection_only
          ? 0
          : set_lock(fd, share == Share::kExclusive ? F_WRLCK : F_RDLCK, kSentinelOffset, 1);
  struct stat st {};
  bool truncated = false;
  if (mode == OpenMode::kOutput && share == Share::kShared && lock_err == 0) {
    truncated = ::ftruncate(fd, 0) == 0;
    if (!truncated && errno != EINVAL) {
      why.err = errno;
      ::close(fd);
      return error_number_for_errno(why.err);
    }
  }
  if (!truncated && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    why.cause = kind_of_non_file(st.st_mode);
    why.directory = S_ISDIR(st.st_mode);
    ::close(fd);
    return kPathFileAccessError;
  }
  if (lock_err != 0) {
    ::close(fd);
    why.err = lock_err;
    return error_number_for_errno(lock_err, ErrnoContext::kLock);
  }
  if (mode == OpenMode::kOutput && !truncated && ::ftruncate(fd, 0) != 0) {
    why.err = errno;
    ::close(fd);
    return error_number_for_errno(why.err);
  }
  out.fd = fd;
  out.record_length = record_length;
  // A truncated one is not as found.
  if (mode != OpenMode::kOutput) out.opened = stamp_of(st);
  return 0;
}

[[noreturn]] void raise_open_error(int number, const DosFile& tried, const OpenFailure& why) {
  throw RunError{number, tried.dos_path, tried.host_path, why.err,
                 why.cause == nullptr ? std::string() : std::string(why.cause)};
}

void check_record(const DosFile& f, long n) {
  if (f.fd < 0) throw_run_error(kBadFileNameOrNumber);
  if (f.record_length <= 0) throw_run_error(kBadRecordLength);
  if (n < 1) throw_run_error(kBadRecordNumber);
}

}  // namespace

void set_conflict_retry_hook(ConflictRetryHook hook) { g_retry_hook = hook; }

void set_inspection_only() { g_inspection_only = true; }
bool inspection_only() { return g_inspection_only; }

std::vector<HeldLock> locks_held(const DosFile& f, std::uint64_t start, std::uint64_t length,
                                 bool exclusive_only) {
  std::vector<HeldLock> held;
  if (f.fd < 0) throw_run_error(kBadFileNameOrNumber);
  const std::uint64_t end = start + length;
  while (start < end) {
    struct flock fl {};
    // A read lock as the probe meets only write locks; a write lock meets all.
    fl.l_type = exclusive_only ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(end - start);
    if (::fcntl(f.fd, F_OFD_GETLK, &fl) != 0) {
      if (errno != EINVAL) throw_errno(errno);
      fl.l_type = exclusive_only ? F_RDLCK : F_WRLCK;
      fl.l_start = static_cast<off_t>(start);
      fl.l_len = static_cast<off_t>(end - start);
      fl.l_pid = 0;
      if (::fcntl(f.fd, F_GETLK, &fl) != 0) throw_errno(errno);
    }
    if (fl.l_type == F_UNLCK) break;
    const auto from = static_cast<std::uint64_t>(fl.l_start);
    const std::uint64_t to = fl.l_len == 0 ? end : from + static_cast<std::uint64_t>(fl.l_len);
    held.push_back(HeldLock{from, std::min(to, end) - from, fl.l_type == F_WRLCK,
                            fl.l_pid > 0 ? static_cast<int>(fl.l_pid) : 0});
    if (to <= start) break;
    start = to;
  }
  return held;
}

std::vector<HeldLock> record_locks_held(const DosFile& f) {
  if (f.record_length <= 0) throw_run_error(kBadRecordLength);
  const std::uint64_t len = file_length(f);
  return locks_held(f, 0, std::max<std::uint64_t>(len, static_cast<std::uint64_t>(f.record_length)),
                    false);
}

bool exclusive_open_held(const DosFile& f) {
  return !locks_held(f, static_cast<std::uint64_t>(kSentinelOffset), 1, true).empty();
}

DosFile open_host_file(const std::string& host_path, OpenMode mode, Share share,
                       int record_length) {
  DosFile f;
  OpenFailure why;
  retrying_conflicts([&] { return open_once(host_path, mode, share, record_length, f, why); },
                     [&](int number) { raise_open_error(number, f, why); });
  return f;
}

DosFile open_dos_file(std::string_view dos_path, OpenMode mode, Share share, int record_length,
                      Links links) {
  DosFile f;
  OpenFailure why;
  retrying_conflicts(
      [&] { return open_once({}, mode, share, record_length, f, why, dos_path, nullptr, links); },
      [&](int number) { raise_open_error(number, f, why); });
  return f;
}

bool open_dos_file_if_exists(std::string_view dos_path, OpenMode mode, Share share,
                             int record_length, DosFile& out, Links links) {
  // The first try tells whether the file is there, as the existence test
  // would have before it: a name that opens is there, a directory is not,
  // and where the name does not open, the existence test itself is asked
  // (only on this failure path), for a file there that cannot be opened the
  // way the step needs.
  bool found = false;
  int number = 0;
  OpenFailure why;
  try {
    number = open_once({}, mode, share, record_length, out, why, dos_path, &found, links);
  } catch (const RunError& e) {
    if (e.number == kTooManyFiles || e.number == kOutOfMemory) throw;
    return false;  // a name no file can have
  }
  if (number == 0) return true;
  if (found ? why.directory
            : number != kTooManyFiles && number != kOutOfMemory && !file_exists(dos_path))
    return false;
  // There: the open goes on as any other, a sharing conflict tried again
  // while the retry hook allows it.
  for (int failures = 0;
       number == kPermissionDenied && g_retry_hook != nullptr && g_retry_hook(number, failures);
       ++failures) {
    number = open_once({}, mode, share, record_length, out, why, dos_path, nullptr, links);
    if (number == 0) return true;
  }
  raise_open_error(number, out, why);
}

void close_dos_file(DosFile& f) {
  if (f.fd >= 0) ::close(f.fd);  // closing the description drops its OFD locks
  f.fd = -1;
}

FileStamp file_stamp(const DosFile& f) {
  struct stat st {};
  if (f.fd < 0) throw_run_error(kBadFileNameOrNumber);
  if (::fstat(f.fd, &st) != 0) {
    const int err = errno;
    throw RunError{error_number_for_errno(err), f.dos_path, f.host_path, err};
  }
  return stamp_of(st);
}

std::uint64_t file_length(const DosFile& f) {
  return static_cast<std::uint64_t>(file_stamp(f).size);
}

long records_in(const DosFile& f, std::uint64_t length) {
  if (f.record_length <= 0) throw_run_error(kBadRecordLength);
  const std::uint64_t n = length / static_cast<std::uint64_t>(f.record_length);
  return n > 0x7fffffffULL ? 0x7fffffffL : static_cast<long>(n);
}

namespace {

// Writes `count` records from `first` on. `as_read`, when given, holds the
// `within` bytes of them that lay within the file as the caller read them
// under its lock: the bytes the write replaces, not read again.
void write_records_over(const DosFile& f, long first, long count, const std::uint8_t* records,
                        const std::uint8_t* as_read, std::size_t within) {
  check_record(f, first);
  if (g_inspection_only) throw_run_error(kBadFileMode);
  const auto len = static_cast<std::size_t>(f.record_length);
  if (count <= 0) return;
  const std::size_t total = len * static_cast<std::size_t>(count);
  const off_t at = static_cast<off_t>(first - 1) * static_cast<off_t>(len);
  // The bytes the records replace, for the record a full disk interrupts:
  // it is put back as it was, never left half old, half new. For a write of
  // a few records they are read first, which also tells where the file ends
  // when it ends within them: only a write at or past the end then needs to
  // ask for the length, a round trip on a network file system. A long batch
  // asks first and reads only what lies within the file.
  constexpr std::size_t kReadFirstUpTo = 64 * 1024;
  const bool read_first = as_read != nullptr || total <= kReadFirstUpTo;
  std::uint64_t old_length = read_first ? 0 : file_length(f);
  std::vector<std::uint8_t> old;
  if (as_read != nullptr) {
    old.assign(as_read, as_read + std::min(within, total));
  } else if (read_first || static_cast<std::uint64_t>(at) < old_length) {
    old.resize(read_first ? total
                          : static_cast<std::size_t>(std::min<std::uint64_t>(
                                total, old_length - static_cast<std::uint64_t>(at))));
    old.resize(read_at(f.fd, old.data(), old.size(), static_cast<std::uint64_t>(at)));
  }
  // Whether the write may extend the file, and its length before.
  bool extends = true;
  if (read_first && old.size() == total) extends = false;
  if (read_first && extends) {
    // Nothing read at offset 0 is an empty file; nothing read further on
    // leaves the end somewhere before the records, and the length is asked.
    old_length =
        old.empty() && at != 0 ? file_length(f) : static_cast<std::uint64_t>(at) + old.size();
  }
  std::size_t done = 0;
  while (done < total) {
    const ssize_t put = ::pwrite(f.fd, records + done, total - done, at + static_cast<off_t>(done));
    if (put < 0 && interrupted_call(errno)) continue;
    if (put <= 0) {
      const int err = put < 0 ? errno : ENOSPC;
      // Keep the records written whole. Of the one the write stopped in, the
      // bytes it replaced go back (rewriting them needs no new room); a
      // partial one past the old end is cut off.
      const std::size_t whole = done / len * len;
      for (std::size_t back = whole, upto = std::min(done, old.size()); back < upto;) {
        const ssize_t r =
            ::pwrite(f.fd, old.data() + back, upto - back, at + static_cast<off_t>(back));
        if (r < 0 && interrupted_call(errno)) continue;
        if (r <= 0) break;
        back += static_cast<std::size_t>(r);
      }
      const std::uint64_t keep =
          whole == 0 ? old_length
                     : std::max<std::uint64_t>(old_length, static_cast<std::uint64_t>(at) + whole);
      if (extends && file_length(f) > keep && ::ftruncate(f.fd, static_cast<off_t>(keep)) != 0) {
        // the original error is the one to report
      }
      throw_errno(err);
    }
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace

long record_count(const DosFile& f) { return records_in(f, file_length(f)); }

std::uint64_t length_at_open(const DosFile& f) {
  return f.opened.size < 0 ? file_length(f) : static_cast<std::uint64_t>(f.opened.size);
}

long record_count_at_open(const DosFile& f) { return records_in(f, length_at_open(f)); }

std::size_t read_record(const DosFile& f, long n, std::uint8_t* buffer) {
  return naming_file(f, [&] {
    check_record(f, n);
    const auto len = static_cast<std::size_t>(f.record_length);
    const std::size_t got = read_at(f.fd, buffer, len, static_cast<std::uint64_t>(n - 1) * len);
    std::memset(buffer + got, 0, len - got);  // the rest lies past the end: zero bytes
    return got;
  });
}

void write_records(const DosFile& f, long first, long count, const std::uint8_t* records) {
  naming_file(f, [&] { write_records_over(f, first, count, records, nullptr, 0); });
}

void write_record(const DosFile& f, long n, const std::uint8_t* buffer) {
  write_records(f, n, 1, buffer);
}

void rewrite_record(const DosFile& f, long n, const std::uint8_t* buffer,
                    const std::uint8_t* as_read, std::size_t within) {
  naming_file(f, [&] { write_records_over(f, n, 1, buffer, as_read, within); });
}

void lock_record(const DosFile& f, long n) { lock_records(f, n, 1); }

void unlock_record(const DosFile& f, long n) { unlock_records(f, n, 1); }

int try_lock_records(const DosFile& f, long first, long count) {
  check_record(f, first);
  if (g_inspection_only) return kBadFileMode;
  const int err = set_lock(f.fd, F_WRLCK, static_cast<off_t>(first - 1) * f.record_length,
                           static_cast<off_t>(count) * f.record_length);
  return err == 0 ? 0 : error_number_for_errno(err, ErrnoContext::kLock);
}

void lock_records(const DosFile& f, long first, long count) {
  naming_file(f, [&] {
    check_record(f, first);
    retrying_conflicts([&] { return try_lock_records(f, first, count); },
                       [&](int number) { throw_file_error(number, f.dos_path, f.host_path); });
  });
}

void unlock_records(const DosFile& f, long first, long count) {
  naming_file(f, [&] {
    check_record(f, first);
    const int err = set_lock(f.fd, F_UNLCK, static_cast<off_t>(first - 1) * f.record_length,
                             static_cast<off_t>(count) * f.record_length);
    if (err != 0) throw_errno(err);
  });
}

void create_empty_file(std::string_view dos_path, Links links) {
  DosFile f = open_dos_file(dos_path, OpenMode::kOutput, Share::kShared, 0, links);
  close_dos_file(f);
}

bool file_exists(std::string_view dos_path) {
  try {
    std::string host;
    const int fd = open_dos_name(dos_path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                                 PathUse::kExisting, host);
    if (fd < 0) {
      // Running out of descriptors or memory says nothing about the file.
      if (is_resource_shortage(errno)) throw_errno(errno);
      return false;
    }
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return ok;
  } catch (const RunError& e) {
    if (e.number == kTooManyFiles || e.number == kOutOfMemory) throw;
    return false;
  }
}

void append_bytes(const DosFile& f, std::string_view bytes) {
  naming_file(f, [&] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::write(f.fd, bytes.data() + done, bytes.size() - done);
      if (put < 0 && interrupted_call(errno)) continue;
      if (put <= 0) throw_errno(put < 0 ? errno : ENOSPC);
      done += static_cast<std::size_t>(put);
    }
  });
}

}  // namespace mira
