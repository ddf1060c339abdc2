// record_batch.h: record files read and written many records at a time.
// The converter passes over tens of thousands of records; one system call
// per record would cost it more than all its other work. The file contents
// are the same as with record-by-record reads and writes: reads still see
// zero bytes past the end of a file, and writes still leave whole records
// only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dos_file.h"

namespace mira {

// Records per read or write.
constexpr long kRecordBatch = 256;

// The records of a file from `first` on, read in one go.
struct RecordReadAhead {
  const DosFile* file = nullptr;
  long first = 0;  // the first record held, 0 when none
  long count = 0;
  std::vector<std::uint8_t> bytes;
};

RecordReadAhead read_ahead_on(const DosFile& f);
// Record n (from 1): from the records held, or read with the ones after it.
// Any part past the end of the file is zero bytes; n < 1 is 63.
const std::uint8_t* read_ahead_record(RecordReadAhead& r, long n);

// Records queued to be written one after the other from `first` on.
struct RecordWriteBehind {
  const DosFile* file = nullptr;
  long first = 0;
  long count = 0;
  std::vector<std::uint8_t> bytes;
};

RecordWriteBehind write_behind_on(const DosFile& f);
// Queues record n; a record that does not follow the queued ones has them
// written first.
void queue_record(RecordWriteBehind& w, long n, const std::uint8_t* record);
// Writes the queued records.
void flush_records(RecordWriteBehind& w);

// write_records (platform/dos_file.h) writes a batch in one call.

// Reads records first .. first+count-1 in one go; past the end of the file
// they are zero bytes.
void read_records(const DosFile& f, long first, long count, std::uint8_t* out);

// Locks records first .. first+count-1 (lock_records), trying again for
// about five seconds while another process holds one of them; then the
// conflict is "Permission denied" (70).
void lock_records_waiting(const DosFile& f, long first, long count);

}  // namespace mira
