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

// The full conversion's entries: only a name field that begins with a letter
// (either case) gets one, in that letter's file at position count + 1,
// where the count starts from 0 in each run.
struct LetterEntries {
  std::array<long, 26> count{};        // entries written, per letter
  std::array<std::string, 26> queued;  // entries not yet written, per letter
};
void queue_letter_entry(LetterEntries& index, long n, const UsersRecord& rec);
// Writes the queued entries, each letter's file opened shared.
void write_letter_entries(std::string_view prefix, LetterEntries& index);

// The update mode's emptying before the rebuild: PCBNDX.A to PCBNDX.Z, and
// every other index file there is (a digit or another character as
// initial), which the rebuild writes as well: each starts from empty, so no
// entry of an older run survives to point at a record of an older file.
void empty_index_files_for_rebuild(std::string_view prefix);

// The update mode's entries: every record gets one, in the file named by its
// name field's first character (a to z upper-cased), after the last entry
// there. A first character DOS does not allow in a file name has no index
// file, and that record gets no entry.
struct RebuiltEntries {
  std::map<char, std::string> queued;  // per initial, entries not yet written
};
void queue_rebuilt_entry(RebuiltEntries& index, long n, const UsersRecord& rec);
// Writes the queued entries, each file opened exclusively.
void write_rebuilt_entries(std::string_view prefix, RebuiltEntries& index);

// The entry's name: the name field (cut at its first zero byte when asked),
// leading and trailing blanks removed, upper case.
std::string index_entry_name(const UsersRecord& rec, bool cut_at_zero);

}  // namespace mira
