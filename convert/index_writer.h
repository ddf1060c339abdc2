// index_writer.h: the converter's writing of the PCBNDX index files: the
// full conversion's reset (with its progress box) and per-letter appends, and
// the update mode's rebuild.
#pragma once

#include <array>
#include <string_view>

#include "common/users_record.h"

namespace mira {

// The full conversion's entry counts, one per letter A to Z, from 0 each run.
using LetterCounts = std::array<long, 26>;

// Draws the progress box at rows 13 to 17 and empties PCBNDX.A to PCBNDX.Z,
// showing each letter at row 15, column 61.
void reset_index_files_with_display(std::string_view prefix);

// The full conversion's entry for users record n: only a name field that
// begins with a letter (either case) gets one, in that letter's file at
// position count + 1.
void append_letter_entry(std::string_view prefix, LetterCounts& counts, long n,
                         const UsersRecord& rec);

// The update mode's emptying before the rebuild: PCBNDX.A to PCBNDX.Z, and
// every other index file there is (a digit or another character as
// initial), which the rebuild writes as well: each starts from empty, so no
// entry of an older run survives to point at a record of an older file.
void empty_index_files_for_rebuild(std::string_view prefix);

// The update mode's entry for users record n: appended after the last entry
// of the file named by the name field's first character (a to z upper-cased),
// opened exclusively. A first character DOS does not allow in a file name
// has no index file, and the record gets no entry.
void append_rebuilt_entry(std::string_view prefix, long n, const UsersRecord& rec);

// The entry's name: the name field cut at its first zero byte (when asked),
// leading and trailing blanks removed, upper case.
std::string index_entry_name(const UsersRecord& rec, bool cut_at_zero);

}  // namespace mira
