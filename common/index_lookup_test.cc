#include "common/index_lookup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "common/index_file.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

using namespace std::string_literals;

std::string entry(std::int16_t n, const std::string& name) {
  const auto e = encode_index_entry(n, name);
  return std::string(e.begin(), e.end());
}

// The lookup rule written out plainly: every entry in file order, its name
// cut at a zero byte, trimmed and upper-cased, tested for the search text.
int plain_first_match(const std::string& file, const std::string& search) {
  for (std::size_t at = 0; at + 27 <= file.size(); at += 27) {
    std::string name = file.substr(at + 2, 25);
    name = name.substr(0, name.find('\0'));
    const auto first = name.find_first_not_of(' ');
    name = first == std::string::npos ? ""
                                      : name.substr(first, name.find_last_not_of(' ') + 1 - first);
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!name.empty() && name.find(search) != std::string::npos) {
      return static_cast<std::int16_t>(static_cast<unsigned char>(file[at]) |
                                       static_cast<unsigned char>(file[at + 1]) << 8);
    }
  }
  return -1;
}

// Names from a tiny alphabet collide often, so that substrings of other
// entries, repeated groups, blanks at both ends, zero bytes and short names
// all occur; every search runs through both the fast lookup and the plain rule.
TEST(IndexLookup, AgreesWithThePlainRuleOnRandomFiles) {
  std::mt19937 rng(20240611);
  const std::string alphabet = "ABCab \0"s;
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int round = 0; round < 200; ++round) {
    std::string file;
    const std::size_t entries = pick(60);
    for (std::size_t e = 0; e < entries; ++e) {
      std::string name;
      const std::size_t len = pick(26);
      for (std::size_t i = 0; i < len; ++i) name.push_back(alphabet[pick(alphabet.size())]);
      file += entry(static_cast<std::int16_t>(static_cast<int>(pick(36000)) - 4000), name);
    }
    file += std::string(pick(27), 'Z');  // a partial last entry never counts
    const IndexNames names =
        index_names_from_bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    for (int q = 0; q < 100; ++q) {
      std::string search;
      if (q % 3 == 0 && entries > 0) {  // a piece of an entry as stored
        const std::string stored = file.substr(pick(entries) * 27 + 2, 25);
        const std::size_t from = pick(25);
        search = stored.substr(from, pick(26 - from));
      } else {
        const std::size_t len = pick(8);
        for (std::size_t i = 0; i < len; ++i) search.push_back(alphabet[pick(alphabet.size())]);
      }
      search = clean_index_name(search);
      SCOPED_TRACE(::testing::PrintToString(search) + " round " + std::to_string(round));
      ASSERT_EQ(plain_first_match(file, search), first_entry_containing(names, search));
    }
  }
}

TEST(IndexLookup, CachedFileIsReadAgainWhenItChanges) {
  mira::testing::TempDir dir;
  const std::string path = dir.file("PCBNDX.S");
  auto lookup = [&](const std::string& name) {
    DosFile f = open_dos_file(path, OpenMode::kReadWrite, Share::kExclusive, 27);
    const std::int16_t r = first_entry_containing(cached_index_names(f), name);
    close_dos_file(f);
    return r;
  };
  mira::testing::write_file(path, entry(4, "SMITHSON") + entry(9, "SMITH"));
  EXPECT_EQ(4, lookup("SMITH"));
  // Same size, written at once: the times may not show it, the bytes do.
  mira::testing::write_file(path, entry(5, "SAM") + entry(9, "SMITH"));
  EXPECT_EQ(9, lookup("SMITH"));
  EXPECT_EQ(5, lookup("SAM"));
  // An old file: the times are trusted, and a change moves them.
  timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), old_times, 0));
  EXPECT_EQ(5, lookup("SAM"));
  mira::testing::write_file(path, entry(6, "SAMUEL") + entry(9, "SMITH"));
  EXPECT_EQ(6, lookup("SAM"));
  clear_index_name_cache();
  EXPECT_EQ(6, lookup("SAM"));
}

TEST(FindIndexEntry, InitialThatNoFileNameMayHoldFindsNothingAndOpensNothing) {
  mira::testing::TempDir dir;
  const std::string prefix = dir.path() + "/";
  for (const std::string& name : {"*STAR"s, "/SLASH"s, "?WHO"s, "\x01X"s}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(-1, find_index_entry(prefix, name));
  }
  EXPECT_EQ(-1, find_index_entry(prefix, "  "));  // no initial: the file PCBNDX.
  EXPECT_TRUE(mira::testing::path_exists(dir.file("PCBNDX.")));
  EXPECT_FALSE(mira::testing::path_exists(dir.file("PCBNDX.*")));
}

}  // namespace
}  // namespace mira
