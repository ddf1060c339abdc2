#include "convert/record_batch.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/run_error.h"

namespace mira {
namespace {

std::size_t record_size(const DosFile& f) {
  if (f.fd < 0) throw_run_error(kBadFileNameOrNumber);
  if (f.record_length <= 0) throw_run_error(kBadRecordLength);
  return static_cast<std::size_t>(f.record_length);
}

}  // namespace

RecordReadAhead read_ahead_on(const DosFile& f) {
  RecordReadAhead r;
  r.file = &f;
  return r;
}

const std::uint8_t* read_ahead_record(RecordReadAhead& r, long n) {
  const std::size_t len = record_size(*r.file);
  if (n < 1) throw_run_error(kBadRecordNumber);
  if (r.first == 0 || n < r.first || n >= r.first + r.count) {
    r.bytes.assign(len * static_cast<std::size_t>(kRecordBatch), 0);
    r.first = 0;
    const off_t at = static_cast<off_t>(n - 1) * static_cast<off_t>(len);
    std::size_t done = 0;
    while (done < r.bytes.size()) {
      const ssize_t got = ::pread(r.file->fd, r.bytes.data() + done, r.bytes.size() - done,
                                  at + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw_errno(errno);
      if (got == 0) break;  // the rest lies past the end: zero bytes
      done += static_cast<std::size_t>(got);
    }
    r.first = n;
    r.count = kRecordBatch;
  }
  return r.bytes.data() + static_cast<std::size_t>(n - r.first) * len;
}

RecordWriteBehind write_behind_on(const DosFile& f) {
  RecordWriteBehind w;
  w.file = &f;
  return w;
}

void queue_record(RecordWriteBehind& w, long n, const std::uint8_t* record) {
  const std::size_t len = record_size(*w.file);
  if (w.count > 0 && n != w.first + w.count) flush_records(w);
  if (w.count == 0) {
    w.first = n;
    w.bytes.clear();
  }
  w.bytes.insert(w.bytes.end(), record, record + len);
  ++w.count;
}

void flush_records(RecordWriteBehind& w) {
  if (w.count == 0) return;
  const long first = w.first, count = w.count;
  w.count = 0;  // a failed write is not tried again
  write_records(*w.file, first, count, w.bytes.data());
}

void write_records(const DosFile& f, long first, long count, const std::uint8_t* records) {
  const std::size_t len = record_size(f);
  if (first < 1) throw_run_error(kBadRecordNumber);
  if (count <= 0) return;
  const std::size_t total = len * static_cast<std::size_t>(count);
  const off_t at = static_cast<off_t>(first - 1) * static_cast<off_t>(len);
  const std::uint64_t old_length = file_length(f);
  // The bytes the records replace, for the record a full disk interrupts:
  // it is put back as it was, never left half old, half new.
  std::vector<std::uint8_t> old;
  if (static_cast<std::uint64_t>(at) < old_length) {
    old.resize(static_cast<std::size_t>(
        std::min<std::uint64_t>(total, old_length - static_cast<std::uint64_t>(at))));
    std::size_t got_all = 0;
    while (got_all < old.size()) {
      const ssize_t got = ::pread(f.fd, old.data() + got_all, old.size() - got_all,
                                  at + static_cast<off_t>(got_all));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw_errno(errno);
      if (got == 0) break;
      got_all += static_cast<std::size_t>(got);
    }
    old.resize(got_all);
  }
  std::size_t done = 0;
  while (done < total) {
    const ssize_t put = ::pwrite(f.fd, records + done, total - done, at + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const int err = put < 0 ? errno : ENOSPC;
      // Keep the records written whole. Of the one the write stopped in, the
      // bytes it replaced go back (rewriting them needs no new room); a
      // partial one past the old end is cut off.
      const std::size_t whole = done / len * len;
      for (std::size_t back = whole, upto = std::min(done, old.size()); back < upto;) {
        const ssize_t r =
            ::pwrite(f.fd, old.data() + back, upto - back, at + static_cast<off_t>(back));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        back += static_cast<std::size_t>(r);
      }
      const std::uint64_t keep =
          std::max<std::uint64_t>(old_length, static_cast<std::uint64_t>(at) + whole);
      if (file_length(f) > keep && ::ftruncate(f.fd, static_cast<off_t>(keep)) != 0) {
        // the original error is the one to report
      }
      throw_errno(err);
    }
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace mira
