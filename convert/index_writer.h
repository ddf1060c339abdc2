// index_writer.h: the converter's PCBNDX index files: the full
// conversion's progress box and per-letter entries, and the update mode's
// rebuild. Entries are gathered for the whole run; each index file is then
// written whole beside the old one and put in place with the run's other new
// files (convert/file_group.h), so the old index serves callers until then.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/users_record.h"

namespace mira {

// An index file's DOS name and its whole contents.
struct IndexFileBytes {
  std::string name;
  std::string bytes;
};

// Draws the progress box at rows 13 to 17 and shows at row 15, column 61
// the letters A to Z in turn, each over the one before (a console that is
// not a terminal gets the label and the 26 letters as one line). All are
// shown before the first record is read: the index files themselves are
// written whole when the records are done.
void show_index_reset();

// The entries of a full conversion or of the update mode's rebuilt index:
// every record with a name gets one, its key filed in its letter's file
// (common/index_file.h: a name before A in PCBNDX.A, after Z in PCBNDX.Z),
// in the order of the records.
struct LetterEntries {
  std::array<std::string, 26> queued;  // per letter
};
void queue_letter_entry(LetterEntries& index, long n, const UsersRecord& rec);
// PCBNDX.A to PCBNDX.Z with their entries, each file whole: no entry of an
// older run survives to point at a record of an older file.
std::vector<IndexFileBytes> letter_index_files(std::string_view prefix, const LetterEntries& index);

}  // namespace mira
