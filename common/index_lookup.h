// index_lookup.h: find_index_entry made fast for the converter's update
// mode, which looks every BBS user up in turn.
//
// The lookup returns the users-record number of the first entry (in file
// order) whose key equals the search key (index_key). Scanning the whole
// file for every user would make an update quadratic in the number of
// users, so each index file is read in one go and the first record number of
// each key is kept in a hash table.
//
// The cache is checked against the open file on every lookup (device, inode,
// size, modification and change times, from the open descriptor), so a file
// written meanwhile is read again. A file changed so recently that a further
// change might keep the same times has its bytes compared instead, until its
// times are old enough to be trusted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos_file.h"

namespace mira {

// The entries of one index file: each key's first users-record number.
struct IndexNames {
  std::unordered_map<std::string, std::int16_t> first;
};

// Builds the lookup data from a file's bytes (whole 27-byte entries; a
// partial last entry is ignored). An entry with an empty key is never found.
IndexNames index_names_from_bytes(const std::uint8_t* data, std::size_t size);

// The users-record number of the first entry whose key is `key`, or -1.
std::int16_t first_entry_named(const IndexNames& names, const std::string& key);

// The lookup data of an open index file, read again only when the file
// changed since it was last read.
const IndexNames& cached_index_names(const DosFile& f);

// The host path of an index file's DOS name, resolved once per name (as a
// file to be created when it does not exist yet).
const std::string& index_host_path(const std::string& dos_name);

// Forgets every cached file and path (the memory goes back).
void clear_index_name_cache();

}  // namespace mira
