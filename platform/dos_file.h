// dos_file.h: DOS file services on the host: shared and exclusive opens,
// random-access record files with record locks, and whole-file helpers.
//
// Sharing: every open takes a lock on one sentinel byte far past any data;
// a shared open takes a read lock there, an exclusive (deny-all) open a write
// lock, so an exclusive open conflicts with every other open of the file and
// fails with "Permission denied" (70). Record locks are open-file-description
// locks on the record's byte range (n-1)*len .. n*len, the range a DOS
// program's LOCK of record n covers; they are never waited for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/run_error.h"

namespace mira {

enum class OpenMode {
  kInput,              // read only; the file must exist (53)
  kReadWriteOrCreate,  // read and write; created empty when missing (a random-access open)
  kReadWriteExisting,  // read and write; the file must exist (53), nothing is created
  kOutput,             // read and write; created, or truncated to length 0
  kAppend,             // write at the end; created when missing
};

enum class Share { kShared, kExclusive };

// Whether an open follows a symbolic link at the file's own name. A program's
// own per-node files are made and replaced without following one: a link
// there is "Path/File access error" (75), never a write through it to the
// file it names.
enum class Links { kFollow, kRefuse };

// A file's identity and times as its open found them (under the open's
// sharing lock), so that a caller can tell whether the file changed since an
// earlier open without asking the system again. Size -1: none (a device, an
// open for output, which truncates the file, or a shared open for reading
// and writing, which does not ask).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = -1;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

struct DosFile {
  int fd = -1;
  int record_length = 0;
  std::string host_path;
  FileStamp opened;
  std::string dos_path;  // the name the run opened it by, for its errors
};

// Every open is made without blocking (a FIFO opens at once) and accepts
// regular files only: a FIFO, a device or a socket where a file belongs is
// "Path/File access error" (75), a directory as well. Every error the file
// layer raises about a file names it (RunError's file and host path).

// Opens a DOS path. A directory, a missing file (kInput, kReadWriteExisting) or a sharing
// conflict raise the matching RunError.
DosFile open_dos_file(std::string_view dos_path, OpenMode mode, Share share = Share::kShared,
                      int record_length = 0, Links links = Links::kFollow);
// Opens a file that a step requires, the open standing in for the
// existence test before it: false, with nothing open, where file_exists would
// call the file missing; where it is there but this open fails (a sharing
// conflict, a read-only file opened for writing), that error is raised.
bool open_dos_file_if_exists(std::string_view dos_path, OpenMode mode, Share share,
                             int record_length, DosFile& out, Links links = Links::kFollow);
// Opens a host path that is already resolved.
DosFile open_host_file(const std::string& host_path, OpenMode mode, Share share, int record_length);
void close_dos_file(DosFile& f);

// Runs a step on an open file; an error it raises names the file.
template <typename Op>
auto naming_file(const DosFile& f, Op op) {
  try {
    return op();
  } catch (RunError& e) {
    name_file_of(e, f.dos_path, f.host_path);
    throw;
  }
}

// The file's stamp as it stands now (f.opened is the one its open found).
FileStamp file_stamp(const DosFile& f);

std::uint64_t file_length(const DosFile& f);
// Whole records only: the length divided by the record length.
long record_count(const DosFile& f);
// The same as the file's open found them (under its sharing lock), for a
// step that takes them right after the open: no second look at the file.
std::uint64_t length_at_open(const DosFile& f);
long record_count_at_open(const DosFile& f);
// Whole records in a length the caller already has (a stamp it took).
long records_in(const DosFile& f, std::uint64_t length);

// Reads record n (from 1). Any part beyond the end of the file reads as zero
// bytes. n < 1 is "Bad record number" (63). Returns how many of the
// record's bytes lay within the file.
std::size_t read_record(const DosFile& f, long n, std::uint8_t* buffer);
// Writes record n whole, extending the file when n lies past its end. A
// record that cannot be written whole is "Disk full" (61); the bytes it
// replaced are put back and the file is cut back to its old length, so that
// no partial record is left behind.
void write_record(const DosFile& f, long n, const std::uint8_t* buffer);
// The same for a read-modify-write under the caller's lock on record n:
// `as_read` is the record as read_record read it under that lock and
// `within` what it returned, so the write knows the bytes it replaces and
// where the file ends without reading them again.
void rewrite_record(const DosFile& f, long n, const std::uint8_t* buffer,
                    const std::uint8_t* as_read, std::size_t within);

// Writes `count` records from record `first` on in one go, extending the
// file when they lie past its end. When the disk fills up part way, the
// records written whole are kept, the record the write stopped in keeps its
// old bytes, and the rest of the extension is cut off. first < 1 is 63.
void write_records(const DosFile& f, long first, long count, const std::uint8_t* records);

// Locks record n against other open file descriptions; 70 at once when
// another holds it.
void lock_record(const DosFile& f, long n);
void unlock_record(const DosFile& f, long n);
// The same for records first .. first+count-1 at once: the byte range that
// DOS LOCKs of each of them cover, so it conflicts with a lock on any one.
void lock_records(const DosFile& f, long first, long count);
void unlock_records(const DosFile& f, long first, long count);
// One try of lock_records, without the retry hook: 0, or the error number
// (70 while another holds one of the records).
int try_lock_records(const DosFile& f, long first, long count);

// Creates an empty file (an existing one is truncated), as a flag file.
void create_empty_file(std::string_view dos_path, Links links = Links::kFollow);

// True when the path names a regular file that can be opened for reading
// (the shared existence test). A process out of descriptors (67) or memory
// (7) cannot tell: that is raised, never taken for a missing file.
bool file_exists(std::string_view dos_path);

// Writes bytes at the current end of an append-mode file in one call.
void append_bytes(const DosFile& f, std::string_view bytes);

// Hook for the sharing-conflict retry of the logon bridge: when set, it is
// called with the error number of a failing open or lock and the number of
// earlier failures of the same operation (0 on the first: a new episode); it
// returns true to have the operation tried again from its start, false to let
// the error be raised.
using ConflictRetryHook = bool (*)(int error_number, int earlier_failures);
void set_conflict_retry_hook(ConflictRetryHook hook);

// For a tool that only looks at a board while its programs run: from this
// call on, a shared open for reading takes no sharing lock, so that it never
// stands in the way of another program's exclusive open, and every open for
// writing, every exclusive open, every record lock and every record write is
// refused with "Bad file mode" (54) before it reaches a file (the file
// layer's other creators, file_commit.h, refuse as well).
void set_inspection_only();
bool inspection_only();

// A lock that another open file description holds, as the kernel reports it.
struct HeldLock {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  bool exclusive = false;  // a write lock (a record lock, an exclusive open)
  int pid = 0;             // the holder's process, 0 when not known (OFD locks)
};
// The locks others hold on a byte range, asked of the kernel without taking
// one or waiting (F_OFD_GETLK, F_GETLK where a file system refuses OFD locks).
// With `exclusive_only`, only write locks count.
std::vector<HeldLock> locks_held(const DosFile& f, std::uint64_t start, std::uint64_t length,
                                 bool exclusive_only);
// The record locks others hold on the file (its records, and the first
// record of an empty file).
std::vector<HeldLock> record_locks_held(const DosFile& f);
// True when another process has the file open exclusively.
bool exclusive_open_held(const DosFile& f);

}  // namespace mira
