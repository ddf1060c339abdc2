// index_lookup.h: the substring lookup of find_index_entry, made fast for the
// converter's update mode, which looks every BBS user up in turn.
//
// The lookup returns the users-record number of the first entry (in file
// order) whose cleaned name contains the cleaned search name. Scanning the
// whole file for every user makes an update quadratic in the number of
// users, so each index file is read in one go and its cleaned names are kept
// with a list of the entries that hold each three-character group. A search
// name of three characters or more can only occur in entries that hold all
// its groups: the entries of its rarest group, taken in file order and
// checked with the real substring test, give the same first match as a full
// scan. Shorter search names are rare and scan the cleaned names directly.
//
// The cache is checked against the open file on every lookup (device, inode,
// size, modification and change times), so a file written meanwhile is read
// again. A file changed so recently that a further change might keep the same
// times has its bytes compared instead, until its times are old enough to
// be trusted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos_file.h"

namespace mira {

// The cleaned entries of one index file and their three-character groups.
struct IndexNames {
  std::vector<std::int16_t> record;  // per entry, its users-record number
  std::vector<char> text;            // per entry, 25 bytes: its cleaned name
  std::vector<std::uint8_t> length;  // per entry, the length of its cleaned name
  long first_named = -1;             // the first entry whose cleaned name is not empty
  std::size_t longest = 0;           // the longest cleaned name
  // Group (three bytes, the first in the high byte) -> entries holding it, ascending.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> groups;
};

// An entry's name as the lookup compares it: cut at its first zero byte,
// leading and trailing blanks removed, a to z in upper case.
std::string clean_index_name(std::string_view raw);

// Builds the lookup data from a file's bytes (whole 27-byte entries; a
// partial last entry is ignored).
IndexNames index_names_from_bytes(const std::uint8_t* data, std::size_t size);

// The users-record number of the first entry whose cleaned name contains the
// (already cleaned) search text, or -1. An empty search text matches the
// first entry that has a name.
std::int16_t first_entry_containing(const IndexNames& names, std::string_view search);

// The lookup data of an open index file, read again only when the file
// changed since it was last read.
const IndexNames& cached_index_names(const DosFile& f);

// The host path of an index file's DOS name, resolved once per name (as a
// file to be created when it does not exist yet).
const std::string& index_host_path(const std::string& dos_name);

// Forgets every cached file and path (the memory goes back).
void clear_index_name_cache();

}  // namespace mira
