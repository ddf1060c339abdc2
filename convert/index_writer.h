// index_writer.h: the converter's writing of the PCBNDX index files: the
// full conversion's reset (with its progress box) and per-letter entries,
// and the update mode's rebuild. Entries are queued and written a batch at a
// time, each file opened for its batch as the single entries would open it.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "common/users_record.h"

namespace mira {

// Records whose entries are written together, one open of each file.
constexpr long kIndexBatch = 4096;

// Draws the progress box at rows 13 to 17 and empties PCBNDX.A to PCBNDX.Z,
// showing each letter at row 15, column 61.
void reset_index_files_with_display(std::string_view prefix);

// The full conversion's entries: every record with a name gets one, its key
// filed in its letter's file (common/index_file.h: a name before A in
// PCBNDX.A, after Z in PCBNDX.Z) at position count + 1, where the count
// starts from 0 in each run.
struct LetterEntries {
  std::array<long, 26> count{};        // entries written, per letter
  std::array<std::string, 26> queued;  // entries not yet written, per letter
};
void queue_letter_entry(LetterEntries& index, long n, const UsersRecord& rec);
// Writes the queued entries, each letter's file opened shared.
void write_letter_entries(std::string_view prefix, LetterEntries& index);

// The update mode's emptying before the rebuild: PCBNDX.A to PCBNDX.Z.
void empty_index_files_for_rebuild(std::string_view prefix);

// The update mode's entries: every record with a name gets one, filed as in
// the full conversion, after the last entry of its letter's file.
struct RebuiltEntries {
  std::map<char, std::string> queued;  // per letter, entries not yet written
};
void queue_rebuilt_entry(RebuiltEntries& index, long n, const UsersRecord& rec);
// Writes the queued entries, each file opened exclusively.
void write_rebuilt_entries(std::string_view prefix, RebuiltEntries& index);

}  // namespace mira
