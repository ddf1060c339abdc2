/*
 * Handles runs of consecutive fixed-length records with one file call instead of one per record.
 * read_ahead_record serves records from a buffer it refills on a miss; queue_record gathers
 * records until a gap in their numbers or a call of flush_records writes them. Both states keep a
 * pointer to the DosFile, which must outlive them, and a writer must end with flush_records or the
 * last records stay in memory.
 */
#include "convert/record_batch.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/run_error.h"

namespace mira {
namespace {

std::size_t record_size(const DosFile& f) {
  if (f.fd < 0) throw_run_error(kBadFileNameOrNumber);
  if (f.record_length <= 0) throw_run_error(kBadRecordLength);
  return static_cast<std::size_t>(f.record_length);
}

constexpr double kLockPatience = 5.0;  // seconds, as the bridge waits for a record
constexpr double kLockSpacing = 0.05;

}  // namespace

void read_records(const DosFile& f, long first, long count, std::uint8_t* out) {
  const std::size_t len = record_size(f);
  if (first < 1) throw_run_error(kBadRecordNumber);
  const std::size_t total = len * static_cast<std::size_t>(count);
  const std::size_t got = read_at(f.fd, out, total, static_cast<std::uint64_t>(first - 1) * len);
  std::memset(out + got, 0, total - got);  // the rest lies past the end: zero bytes
}

void lock_records_waiting(const DosFile& f, long first, long count) {
  const double start = monotonic_seconds();
  for (;;) {
    const int number = try_lock_records(f, first, count);
    if (number == 0) return;
    // Only a lock held elsewhere is worth waiting for; other errors, and a lock still refused
    // after the 5 seconds, end the wait at once.
    if (number != kPermissionDenied || monotonic_seconds() - start >= kLockPatience)
      throw_run_error(number);
    sleep_clock_seconds(kLockSpacing);
  }
}

RecordReadAhead read_ahead_on(const DosFile& f) {
  RecordReadAhead r;
  r.file = &f;
  return r;
}

const std::uint8_t* read_ahead_record(RecordReadAhead& r, long n) {
  const std::size_t len = record_size(*r.file);
  if (n < 1) throw_run_error(kBadRecordNumber);
  if (r.first == 0 || n < r.first || n >= r.first + r.count) {
    r.bytes.assign(len * static_cast<std::size_t>(kRecordBatch), 0);  // past the end: zero bytes
    // Marks the buffer empty until the read succeeds, so a read that throws cannot leave its zero
    // bytes to be served as records.
    r.first = 0;
    read_at(r.file->fd, r.bytes.data(), r.bytes.size(), static_cast<std::uint64_t>(n - 1) * len);
    r.first = n;
    r.count = kRecordBatch;
  }
  // The pointer leads into the shared buffer and holds only until a later call refills it.
  return r.bytes.data() + static_cast<std::size_t>(n - r.first) * len;
}

RecordWriteBehind write_behind_on(const DosFile& f) {
  RecordWriteBehind w;
  w.file = &f;
  return w;
}

void queue_record(RecordWriteBehind& w, long n, const std::uint8_t* record) {
  const std::size_t len = record_size(*w.file);
  // A batch must be unbroken: with first 5 and count 3, record 8 joins it, while any other number
  // writes 5 to 7 first.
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

}  // namespace mira
