/*
 * Checks the batched reader and writer against real files in a temporary directory. One test
 * compares each record read with the data written, the other looks at the file between queueing
 * and flushing to see when bytes go out.
 */
#include "convert/record_batch.h"

#include <gtest/gtest.h>

#include "platform/run_error.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

std::vector<std::uint8_t> records(std::size_t count, std::size_t length) {
  std::vector<std::uint8_t> out(count * length);
  // A record's bytes all hold one value, one above the record before it (modulo 256), so a read
  // that is off by one record shows.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>('A' + i / length);
  return out;
}

TEST(RecordBatch, ReadsAheadAcrossBatchesAndPastTheEnd) {
  testing::TempDir dir;
  const auto data = records(kRecordBatch + 3, 4);
  testing::write_bytes(dir.file("F"), data);
  DosFile f = open_dos_file(dir.file("F"), OpenMode::kReadWriteOrCreate, Share::kShared, 4);
  RecordReadAhead r = read_ahead_on(f);
  // Steps within a batch, beyond it, back again, then to the last record (259) and past the end.
  for (long n : {1L, 2L, kRecordBatch + 1, 3L, kRecordBatch + 3, kRecordBatch + 4, 5000L}) {
    SCOPED_TRACE(n);
    const std::uint8_t* rec = read_ahead_record(r, n);
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t at = static_cast<std::size_t>(n - 1) * 4 + i;
      EXPECT_EQ(at < data.size() ? data[at] : 0, rec[i]);
    }
  }
  EXPECT_THROW(read_ahead_record(r, 0), RunError);
  close_dos_file(f);
}

TEST(RecordBatch, QueuedRecordsGoOutInOrder) {
  testing::TempDir dir;
  DosFile f = open_dos_file(dir.file("F"), OpenMode::kReadWriteOrCreate, Share::kShared, 2);
  RecordWriteBehind w = write_behind_on(f);
  const std::uint8_t a[2] = {'a', 'a'}, b[2] = {'b', 'b'}, c[2] = {'c', 'c'};
  queue_record(w, 1, a);
  queue_record(w, 2, b);
  EXPECT_EQ(0u, file_length(f));
  queue_record(w, 4, c);  // not next: the queue is written first
  EXPECT_EQ("aabb", testing::read_file(dir.file("F")));
  flush_records(w);
  close_dos_file(f);
  // Record 3 was never queued, so its two bytes are zero; the length 8 keeps the string from
  // ending there.
  EXPECT_EQ(std::string("aabb\0\0cc", 8), testing::read_file(dir.file("F")));
}

}  // namespace
}  // namespace mira
