// index_lookup.h: the converter's update mode looks every BBS user up in the
// old PCBNDX index, by the exact-name rule: the users-record number of the
// first entry (in file order) whose key equals the search key (index_key),
// in the file of the key's letter.
//
// Each old index file is read once, whole, at the first look-up of a name
// filed under its letter, under an exclusive open (created empty when
// missing; a file another process holds open is "Permission denied", 70).
// The first record number of each key goes into a hash table, and every
// later look-up under that letter is answered from it. A letter no name is
// filed under is never opened.
//
// Reading once is sound because the old index cannot change while the
// update runs: only the converter writes index entries, two converters
// exclude each other, the update holds the users file against other opens,
// and the new index is written beside the old one and put in place at the
// commit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/index_file.h"
#include "platform/dos_file.h"

namespace mira {

// The entries of one index file: each key's first users-record number.
// The keys are kept in file order, each the first of its kind, beside a
// hash table (open addressing, linear probing) of 8-byte slots, each the
// high half of a key's hash and the key's number + 1 (0: an empty slot).
// The table stays small, and a look-up compares one key, the one whose
// hash matches. There are at least twice as many slots as keys.
struct IndexNames {
  struct Key {
    std::array<char, kIndexName.width> text{};  // an entry's key, at most the name field
    std::uint8_t length = 0;
    std::int16_t record = 0;
  };
  std::vector<Key> keys;
  std::vector<std::uint64_t> slots;
};

// Builds the lookup data from a file's bytes (whole 27-byte entries; a
// partial last entry is ignored). An entry with an empty key is never found.
IndexNames index_names_from_bytes(const std::uint8_t* data, std::size_t size);

// The users-record number of the first entry whose key is `key`, or -1.
std::int16_t first_entry_named(const IndexNames& names, std::string_view key);

// The lookup data of an open index file: its whole entries as the open
// found its length, read in one go (a file cut short meanwhile: what is
// there).
IndexNames read_index_names(const DosFile& f);

// The old index under one prefix, each of PCBNDX.A to PCBNDX.Z read at most
// once.
struct OldIndex {
  std::string prefix;
  std::array<std::optional<IndexNames>, 26> files;
};

// The users-record number of the first entry whose key equals the name's
// key, or -1. An empty name has no entry: -1, and nothing is opened.
std::int16_t find_index_entry(OldIndex& index, std::string_view name);

}  // namespace mira
