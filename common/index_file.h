// index_file.h: the PCBNDX index files, one per initial letter, named by the
// PCBOARD.DAT line 28 prefix + "PCBNDX." + the letter. Fixed 27-byte entries,
// no header; entry k (from 1) starts at 27*(k-1).
//   OFFSET WIDTH  FIELD
//        0     2  users-record number (int16, 1..32767)
//        2    25  user name: trimmed, upper case, blank-filled
// A name is filed under its first character; as PCBoard files them, a name
// that sorts before A is in PCBNDX.A and one that sorts after Z in PCBNDX.Z,
// so every name has an entry PCBoard and its doors can find.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace mira {

constexpr int kIndexEntrySize = 27;
constexpr Field kIndexRecordNumber{0, 2}, kIndexName{2, 25};

// One entry as stored, seen in place: the name is the entry's 25 bytes,
// valid while they are. Every reader decodes entries this way; the
// converter's lookup builds its table from thousands of them without a
// string per entry.
struct IndexEntryView {
  std::int16_t record = 0;
  std::string_view name;
};

// A name as an entry holds it and as every lookup compares it: cut at its
// first zero byte (the BBSs keep C strings), blanks removed at both ends,
// a to z upper-cased, cut to the 25 characters of the field (blanks the cut
// leaves at the end removed).
std::string index_key(std::string_view name);

// The letter of the file a key is filed in: its first character, 'A' for
// one that sorts before A, 'Z' for one after Z; '\0' for an empty key,
// which has no entry.
char index_letter(std::string_view key);

// Inline: the converter's lookup decodes every entry of a file in a loop.
inline IndexEntryView decode_index_entry(const std::uint8_t* p) {
  return {get_i16(p, kIndexRecordNumber), text_view(p, kIndexName)};
}
std::array<std::uint8_t, kIndexEntrySize> encode_index_entry(std::int16_t record,
                                                             std::string_view name);

// The name of an index file: prefix + "PCBNDX." + initial. A zero byte or a
// blank as the initial ends the DOS name there ("PCBNDX."); an initial DOS
// does not allow in a name is "Bad file name" (64).
std::string index_file_name(std::string_view prefix, char initial);
// The 26 index files of a prefix, PCBNDX.A to PCBNDX.Z.
std::vector<std::string> index_file_names(std::string_view prefix);

}  // namespace mira
