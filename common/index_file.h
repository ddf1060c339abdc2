// index_file.h: the PCBNDX index files, one per initial letter, named by the
// PCBOARD.DAT line 28 prefix + "PCBNDX." + the letter. Fixed 27-byte entries,
// no header; entry k (from 1) starts at 27*(k-1).
//   OFFSET WIDTH  FIELD
//        0     2  users-record number (int16, 1..32767)
//        2    25  user name: trimmed, upper case, blank-filled
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace mira {

constexpr int kIndexEntrySize = 27;
constexpr Field kIndexRecordNumber{0, 2}, kIndexName{2, 25};

struct IndexEntry {
  std::int16_t record = 0;
  std::string name;  // the 25 bytes as stored
};

IndexEntry decode_index_entry(const std::uint8_t* p);
std::array<std::uint8_t, kIndexEntrySize> encode_index_entry(std::int16_t record,
                                                             std::string_view name);

// The name of an index file: prefix + "PCBNDX." + initial. A zero byte or a
// blank as the initial ends the DOS name there ("PCBNDX."); an initial DOS
// does not allow in a name is "Bad file name" (64).
std::string index_file_name(std::string_view prefix, char initial);

// Creates one index file empty (truncating an old one), denying other
// processes access while it does so.
void reset_index_file(std::string_view prefix, char letter);

// Appends an entry at position count + 1 of an index file, opened shared.
void append_index_entry(std::string_view prefix, char letter, long count, std::int16_t record,
                        std::string_view name);

// The converter's lookup by name: opens the file of the name's initial
// exclusively (creating it when missing), and returns the users-record
// number of the first entry whose cleaned name contains the cleaned search
// name (a substring test), or -1. A name whose initial DOS does not allow
// in a file name has no index file: -1, and nothing is opened.
std::int16_t find_index_entry(std::string_view prefix, std::string_view name);

}  // namespace mira
