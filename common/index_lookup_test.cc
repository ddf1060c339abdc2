#include "common/index_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <vector>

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
// cut at a zero byte, trimmed and upper-cased, compared with the key.
int plain_first_match(const std::string& file, const std::string& key) {
  for (std::size_t at = 0; at + 27 <= file.size(); at += 27) {
    std::string name = file.substr(at + 2, 25);
    name = name.substr(0, name.find('\0'));
    const auto first = name.find_first_not_of(' ');
    name = first == std::string::npos ? ""
                                      : name.substr(first, name.find_last_not_of(' ') + 1 - first);
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!name.empty() && name == key) {
      return static_cast<std::int16_t>(static_cast<unsigned char>(file[at]) |
                                       static_cast<unsigned char>(file[at + 1]) << 8);
    }
  }
  return -1;
}

// Names from a tiny alphabet collide often, so that repeated names, names
// that differ only in case or in blanks at either end, zero bytes and empty
// names all occur; every search runs through both the hash table and the
// plain rule.
TEST(IndexLookup, AgreesWithThePlainRuleOnRandomFiles) {
  std::mt19937 rng(20240611);
  const std::string alphabet = "Aa \0"s;
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int round = 0; round < 200; ++round) {
    std::string file;
    const std::size_t entries = pick(40);
    for (std::size_t e = 0; e < entries; ++e) {
      std::string name;
      const std::size_t len = pick(6);
      for (std::size_t i = 0; i < len; ++i) name.push_back(alphabet[pick(alphabet.size())]);
      file += entry(static_cast<std::int16_t>(static_cast<int>(pick(36000)) - 4000), name);
    }
    file += std::string(pick(27), 'A');  // a partial last entry never counts
    const IndexNames names =
        index_names_from_bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    for (int q = 0; q < 30; ++q) {
      std::string search;
      const std::size_t len = pick(6);
      for (std::size_t i = 0; i < len; ++i) search.push_back(alphabet[pick(alphabet.size())]);
      const std::string key = index_key(search);
      SCOPED_TRACE(::testing::PrintToString(key) + " round " + std::to_string(round));
      ASSERT_EQ(plain_first_match(file, key), first_entry_named(names, key));
    }
  }
}

// An old index file is read whole at the first look-up under its letter;
// every later look-up under the letter is answered from what was read,
// though the file was rewritten and is now held by another open. The next
// run reads it again.
TEST(OldIndex, EachFileIsReadOnceARun) {
  mira::testing::TempDir dir;
  OldIndex index{dir.path() + "/", {}};
  const std::string path = dir.file("PCBNDX.S");
  mira::testing::write_file(path, entry(4, "SAM") + entry(9, "SMITH"));
  EXPECT_EQ(4, find_index_entry(index, "SAM"));
  mira::testing::write_file(path, entry(5, "SAM"));
  DosFile held = open_dos_file(path, OpenMode::kInput);
  EXPECT_EQ(4, find_index_entry(index, "sam"));
  EXPECT_EQ(9, find_index_entry(index, "SMITH"));
  close_dos_file(held);
  OldIndex next_run{dir.path() + "/", {}};
  EXPECT_EQ(5, find_index_entry(next_run, "SAM"));
  EXPECT_EQ(-1, find_index_entry(next_run, "SMITH"));
}

// Names that sort before A are filed in PCBNDX.A, those after Z in
// PCBNDX.Z; no other index file is ever opened.
TEST(FindIndexEntry, NamesOutsideAToZAreFiledInAOrZ) {
  mira::testing::TempDir dir;
  OldIndex index{dir.path() + "/", {}};
  mira::testing::write_file(dir.file("PCBNDX.A"),
                            entry(3, "9LIVES") + entry(4, "*STAR") + entry(8, "ANN"));
  mira::testing::write_file(dir.file("PCBNDX.Z"), entry(5, "_UNDER") + entry(6,
                                                                             "\x8e"
                                                                             "BERG"));
  struct Case {
    std::string name;
    int record;
  };
  const Case kCases[] = {
      {"9LIVES", 3},
      {" 9lives", 3},
      {"*STAR", 4},
      {"_under", 5},
      {"\x8e"
       "BERG",
       6},
      {"?WHO", -1},
      {"~TILDE", -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.record, find_index_entry(index, c.name));
  }
  EXPECT_EQ(-1, find_index_entry(index, "  "));  // an empty name has no entry
  EXPECT_EQ((std::vector<std::string>{"PCBNDX.A", "PCBNDX.Z"}), [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }());
}

}  // namespace
}  // namespace mira
