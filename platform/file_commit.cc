#include "platform/file_commit.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos_path.h"
#include "platform/file_io.h"
#include "platform/run_error.h"

namespace mira {
namespace {

constexpr std::string_view kTempMark = ".MIRATMP.";
constexpr std::size_t kTempSuffix = 6;
constexpr std::string_view kHeader = "MIRA JOURNAL ";
constexpr std::string_view kCommitLine = "COMMIT";
// A journal names at most the users file, its backup and 26 index files: a
// few kilobytes.
constexpr std::size_t kMaxJournal = 256 * 1024;

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Test seam for the crash-consistency tests: MIRA_CRASH_AT=rename:K stops the
// process as kill -9 would once the commit line is on disk and K renames are
// done.
void crash_point(std::size_t renames_done) {
  const char* at = std::getenv("MIRA_CRASH_AT");
  if (at == nullptr || std::strncmp(at, "rename:", 7) != 0) return;
  if (std::strtoul(at + 7, nullptr, 10) == renames_done) ::raise(SIGKILL);
}

void sync_fd(int fd) {
  if (::fsync(fd) != 0) throw_errno(errno);
}

// The journal written anew from what the group holds; put on disk when
// `durable`. Its bytes and length are what matter, not its times, so
// fdatasync is enough.
void write_journal(const FileCommit& c, bool durable) {
  std::string text = std::string(kHeader) + c.label + "\n";
  for (const ReplacedFile& f : c.files) text += "T " + f.target + "\t" + f.temporary + "\n";
  if (c.committed) text += std::string(kCommitLine) + "\n";
  write_all_at(c.held.fd, text, 0);
  if (::ftruncate(c.held.fd, static_cast<off_t>(text.size())) != 0) throw_errno(errno);
  if (durable && ::fdatasync(c.held.fd) != 0) throw_errno(errno);
}

// The distinct directories of some paths, in the order first met.
template <typename Paths>
std::vector<std::string> directories_of(const Paths& paths) {
  std::vector<std::string> dirs;
  for (const std::string& p : paths) {
    const std::string dir = directory_of(p);
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  return dirs;
}

// A path the journal can hold on one line.
void check_journal_path(const std::string& path) {
  if (path.find_first_of("\t\n") != std::string::npos) throw_run_error(kBadFileName);
}

constexpr std::string_view kTempChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A temporary named exactly as temporary_name_beside names one for the
// target: the same directory, the mark and six characters of its set.
bool is_temporary_of(const std::string& temp, const std::string& target) {
  if (temp.size() != target.size() + kTempMark.size() + kTempSuffix ||
      temp.compare(0, target.size(), target) != 0 ||
      temp.compare(target.size(), kTempMark.size(), kTempMark) != 0)
    return false;
  return temp.find_first_not_of(kTempChars, target.size() + kTempMark.size()) == std::string::npos;
}

void unlink_quietly(const std::string& path) noexcept { ::unlink(path.c_str()); }

std::string read_all(int fd) {
  std::string out;
  char buf[8192];
  for (std::size_t got; (got = read_at(fd, buf, sizeof buf, out.size())) > 0;) out.append(buf, got);
  return out;
}

}  // namespace

std::string temporary_name_beside(const std::string& target) {
  unsigned char random[kTempSuffix];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // No random source: the process and the clock make the name unlikely to
    // be taken, and the exclusive create refuses one that is.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t v = static_cast<std::uint64_t>(now.tv_nsec) ^
                      (static_cast<std::uint64_t>(::getpid()) << 32) ^
                      static_cast<std::uint64_t>(now.tv_sec);
    for (unsigned char& r : random) {
      r = static_cast<unsigned char>(v);
      v = v * 6364136223846793005ULL + 1442695040888963407ULL;
      r ^= static_cast<unsigned char>(v >> 56);
    }
  }
  std::string name = target + std::string(kTempMark);
  for (unsigned char r : random) name.push_back(kTempChars[r % kTempChars.size()]);
  return name;
}

namespace {

// One try of create_exclusive_file: 0 with the file in `out`, or the error
// number.
int create_exclusive_once(const std::string& host_path, int record_length, DosFile& out) {
  if (inspection_only()) return kBadFileMode;
  const int fd = ::open(host_path.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  // O_CREAT: a missing name is a missing directory, "Path not found".
  if (fd < 0) return error_number_for_errno(errno, ErrnoContext::kPath);
  out.fd = fd;
  out.record_length = record_length;
  out.host_path = host_path;
  return 0;
}

}  // namespace

DosFile create_exclusive_file(const std::string& host_path, int record_length) {
  DosFile f;
  if (const int number = create_exclusive_once(host_path, record_length, f))
    throw_run_error(number);
  return f;
}

void take_mode_and_owner(const std::string& from, int fd) {
  struct stat st {};
  if (from.empty() || ::stat(from.c_str(), &st) != 0) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) throw_errno(errno);
    return;
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0) throw_errno(errno);
  if (::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid)) {
    // a file that cannot be given away stays the converter's own, as a new one would
  }
}

std::string replacement_target(const std::string& host_path) {
  struct stat own {};
  const int own_err = ::lstat(host_path.c_str(), &own) == 0 ? 0 : errno;
  const bool link = own_err == 0 && S_ISLNK(own.st_mode);
  std::string target = host_path;
  if (char* real = ::realpath(host_path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  // A link planted in a shared board must not have the replacement land
  // in another account's files.
  if (link && target != host_path && !lies_on_mapped_drive(target, host_path))
    throw_file_error(kPathFileAccessError, {}, host_path,
                     "a symbolic link stands there whose target (" + target +
                         ") lies outside the board's drives");
  // Not a link: the name's own look answers for the target too (realpath
  // only resolved the directories on the way to the same file).
  struct stat st = own;
  int err = own_err;
  if (link) err = ::lstat(target.c_str(), &st) == 0 ? 0 : errno;
  if (err == 0) {
    if (!S_ISREG(st.st_mode)) throw_file_error(kPathFileAccessError, {}, target);
  } else if (err == ENOENT || err == ENOTDIR) {
    // Nothing at the name: its directory must be there to hold the new file.
    if (::stat(directory_of(target).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      throw_file_error(kPathNotFound, {}, target);
  }
  check_journal_path(target);
  return target;
}

void copy_verified_into(const DosFile& from, const DosFile& to) {
  // Each piece is read back from the copy and compared while the bytes it
  // should hold are still at hand (and in the processor's cache): the users
  // file is read once, not a second time for the check.
  std::vector<char> buf(1 << 18), other(1 << 18);
  std::uint64_t copied = 0;
  for (std::size_t n; (n = read_at(from.fd, buf.data(), buf.size(), copied)) > 0;) {
    write_all_at(to.fd, std::string_view(buf.data(), n), copied);
    if (read_at(to.fd, other.data(), n, copied) != n ||
        std::memcmp(buf.data(), other.data(), n) != 0)
      throw_run_error(kDeviceIoError);
    copied += n;
  }
  start_write_back(to);
  // The whole file: it neither grew nor shrank meanwhile, and the copy is as long.
  if (file_length(from) != copied || file_length(to) != copied) throw_run_error(kDeviceIoError);
}

void start_write_back(const DosFile& f) {
  // Errors show again, and are reported, at the fsync of the commit.
  ::sync_file_range(f.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void sync_directory_of(const std::string& host_path) {
  const int fd = ::open(directory_of(host_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw_errno(errno);
  const int synced = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (synced != 0 && err != EINVAL) throw_errno(err);  // EINVAL: a file system without it
}

void begin_commit(FileCommit& c, const std::string& journal, std::string_view label) {
  check_journal_path(journal);
  c.journal = journal;
  c.label = std::string(label);
  c.files.clear();
  c.named = false;
  c.committed = false;
  DosFile f = create_exclusive_file(journal, 0);
  try {
    close_dos_file(f);
    // Held as the sharing layer holds a file: another run's open is refused.
    c.held = open_host_file(journal, OpenMode::kReadWriteExisting, Share::kExclusive, 0);
    // Not put on disk yet: until it names a temporary, a journal that a
    // power cut leaves (empty, or its first line only) has nothing to undo.
    write_journal(c, false);
  } catch (...) {
    close_dos_file(c.held);
    unlink_quietly(journal);
    c.journal.clear();
    throw;
  }
}

std::size_t add_replacements(FileCommit& c, const std::vector<std::string>& targets,
                             int record_length, const std::string& mode_from) {
  const std::size_t first = c.files.size();
  for (const std::string& target : targets) {
    check_journal_path(target);
    c.files.push_back(ReplacedFile{target, temporary_name_beside(target), DosFile{}});
  }
  // On disk, its name too, before any temporary exists: a power cut never
  // leaves a temporary that no journal names.
  write_journal(c, true);
  if (!c.named) {
    sync_directory_of(c.journal);
    c.named = true;
  }
  for (std::size_t i = first; i < c.files.size(); ++i) {
    ReplacedFile& f = c.files[i];
    for (int tries = 0;; ++tries) {
      const int number = create_exclusive_once(f.temporary, record_length, f.file);
      if (number == 0) break;
      if (number != kFileAlreadyExists || tries == 20) throw_run_error(number);
      // Someone else's file has that name: the journal must not name it.
      f.temporary = temporary_name_beside(f.target);
      write_journal(c, true);
    }
    struct stat st {};
    take_mode_and_owner(::stat(f.target.c_str(), &st) == 0 ? f.target : mode_from, f.file.fd);
  }
  return first;
}

void commit_files(FileCommit& c) {
  // All write-backs under way at once: the file system can allocate and
  // write every file in one go, and the fsyncs that follow mostly wait for
  // I/O in flight rather than start it one file after the other.
  for (const ReplacedFile& f : c.files) start_write_back(f.file);
  for (ReplacedFile& f : c.files) {
    sync_fd(f.file.fd);
    close_dos_file(f.file);
  }
  // The temporaries' names on disk too: after the commit line, the run is
  // finished by renaming them.
  std::vector<std::string> temporaries, targets;
  for (const ReplacedFile& f : c.files) {
    temporaries.push_back(f.temporary);
    targets.push_back(f.target);
  }
  for (const std::string& d : directories_of(temporaries)) sync_directory_of(d + "/.");
  c.committed = true;
  try {
    write_journal(c, true);
  } catch (...) {
    c.committed = false;  // not on disk: the run is undone
    throw;
  }
  for (std::size_t k = 0; k < c.files.size(); ++k) {
    crash_point(k);
    const ReplacedFile& f = c.files[k];
    if (::rename(f.temporary.c_str(), f.target.c_str()) != 0) throw_errno(errno);
  }
  crash_point(c.files.size());
  for (const std::string& d : directories_of(targets)) sync_directory_of(d + "/.");
  close_dos_file(c.held);
  if (::unlink(c.journal.c_str()) != 0) throw_errno(errno);
  sync_directory_of(c.journal);
  c.journal.clear();
  c.files.clear();
}

void abandon_commit(FileCommit& c) noexcept {
  for (ReplacedFile& f : c.files) {
    close_dos_file(f.file);
    if (!c.committed) unlink_quietly(f.temporary);
  }
  if (!c.journal.empty() && !c.committed) {
    unlink_quietly(c.journal);
    try {
      sync_directory_of(c.journal);
    } catch (...) {
      // the journal names only temporaries that are gone
    }
  }
  close_dos_file(c.held);
  c.files.clear();
  c.journal.clear();
}

namespace {

// A journal that holds anything the programs do not write stops the run
// naming it; nothing is deleted, renamed or created.
[[noreturn]] void refuse_journal(const std::string& journal, const std::string& what) {
  throw_file_error(kPathFileAccessError, {}, journal,
                   "it is no journal of this board's own files (" + what +
                       "); nothing was changed: look at it, then remove it");
}

struct JournalText {
  std::string label;
  std::vector<std::pair<std::string, std::string>> files;  // target, temporary
  bool committed = false;
};

// The journal's lines, each checked: the header, then one line per file
// whose target is one of `own` and whose temporary is named exactly as the
// programs name one beside it, then the commit line last. A last line
// without its line end was cut short by the stop and is left out.
JournalText parse_journal(const std::string& journal, const std::string& text,
                          const std::vector<std::string>& own) {
  JournalText j;
  bool headed = false;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    if (!headed) {
      if (!line.starts_with(kHeader)) refuse_journal(journal, "its first line");
      j.label = line.substr(kHeader.size());
      headed = true;
    } else if (j.committed) {
      refuse_journal(journal, "a line after its commit line");
    } else if (line == kCommitLine) {
      j.committed = true;
    } else {
      const auto tab = line.find('\t');
      if (!line.starts_with("T ") || tab == std::string::npos)
        refuse_journal(journal, "a line that names no file");
      std::string target = line.substr(2, tab - 2), temp = line.substr(tab + 1);
      if (std::find(own.begin(), own.end(), target) == own.end())
        refuse_journal(journal, "the file " + target);
      if (!is_temporary_of(temp, target)) refuse_journal(journal, "the temporary " + temp);
      j.files.emplace_back(std::move(target), std::move(temp));
    }
  }
  return j;
}

}  // namespace

Recovery recover_commit(const std::string& journal,
                        const std::function<std::vector<std::string>()>& own_targets) {
  Recovery r;
  // Neither a link (O_NOFOLLOW) nor a FIFO's wait for its writer
  // (O_NONBLOCK): only a regular file is a journal.
  const int fd = ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return r;
    const int err = errno;
    throw RunError{error_number_for_errno(err), {}, journal, err};  // a link (ELOOP) is 75
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) refuse_journal(journal, "not a regular file");
  // Held while it is worked on: a live run holds it already (70).
  DosFile held = open_host_file(journal, OpenMode::kReadWriteExisting, Share::kExclusive, 0);
  close_on_error(held, [&] {
    const FileStamp now = held.opened;
    if (now.device != static_cast<std::uint64_t>(st.st_dev) ||
        now.inode != static_cast<std::uint64_t>(st.st_ino))
      refuse_journal(journal, "it was replaced while it was looked at");
    if (now.size > static_cast<std::int64_t>(kMaxJournal)) refuse_journal(journal, "its size");
    const JournalText j = parse_journal(journal, read_all(held.fd), own_targets());
    r.label = j.label;
    // Every temporary still there must be a regular file: a link or a
    // directory under a temporary's name is none the programs made.
    for (const auto& [target, temp] : j.files) {
      struct stat t {};
      if (::lstat(temp.c_str(), &t) == 0 && !S_ISREG(t.st_mode))
        refuse_journal(journal, "the temporary " + temp + " is not a regular file");
    }
    if (j.committed) {
      for (const auto& [target, temp] : j.files) {
        struct stat t {};
        if (::lstat(temp.c_str(), &t) != 0) continue;  // renamed already
        if (::rename(temp.c_str(), target.c_str()) != 0) throw_errno(errno);
      }
      for (const auto& [target, temp] : j.files) sync_directory_of(target);
      r.what = Recovered::kFinished;
    } else {
      for (const auto& [target, temp] : j.files) unlink_quietly(temp);
      r.what = Recovered::kUndone;
    }
  });
  close_dos_file(held);
  if (::unlink(journal.c_str()) != 0 && errno != ENOENT) throw_errno(errno);
  sync_directory_of(journal);
  return r;
}

}  // namespace mira
