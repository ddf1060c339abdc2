#include "common/index_file.h"

#include <gtest/gtest.h>

#include "common/index_lookup.h"
#include "platform/dos_file.h"
#include "platform/run_error.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

std::string entry(std::int16_t n, const std::string& name) {
  const auto e = encode_index_entry(n, name);
  return std::string(e.begin(), e.end());
}

TEST(IndexEntry, Layout) {
  const std::string e = entry(7, "JOHN SMITHERS");
  // Two number bytes, low byte first, and 13 name characters make 15; 12 blanks fill the 25-byte
  // field. The length is given because the literal contains a zero byte.
  EXPECT_EQ(std::string("\x07\x00JOHN SMITHERS", 15) + std::string(12, ' '), e);
  const IndexEntryView d = decode_index_entry(reinterpret_cast<const std::uint8_t*>(e.data()));
  EXPECT_EQ(7, d.record);
  // The decoded view keeps the filling blanks; trimming is left to index_key.
  EXPECT_EQ(25u, d.name.size());
}

TEST(IndexFile, FileNameOfAnInitial) {
  const std::string prefix = "C:\\PCB\\";
  EXPECT_EQ(prefix + "PCBNDX.", index_file_name(prefix, '\0'));
  EXPECT_THROW(index_file_name(prefix, '/'), RunError);
}

TEST(IndexKey, AsTheEntryHoldsIt) {
  struct Case {
    std::string name, key;
    char letter;
  };
  // The 26-character name loses its final S. In the next case the cut at 25 falls just after a
  // blank, which must go too. The 0x8e literals are split because a following B would be read as
  // another hex digit.
  const Case kCases[] = {
      {"  john smith  ", "JOHN SMITH", 'J'},
      {std::string("QUINN QUERY\0NNNN", 16), "QUINN QUERY", 'Q'},  // a C string's left-overs
      {"A NAME OF TWENTY-SIX CHARS", "A NAME OF TWENTY-SIX CHAR", 'A'},
      {"TWENTY-FOUR CHARACTERS.. X", "TWENTY-FOUR CHARACTERS..", 'T'},  // no blank kept
      {"9LIVES", "9LIVES", 'A'},
      {"_UNDER", "_UNDER", 'Z'},
      {"\x8e"
       "berg",
       "\x8e"
       "BERG",
       'Z'},
      {"", "", '\0'},
      {std::string("\0JUNK", 5), "", '\0'},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.key, index_key(c.name));
    EXPECT_EQ(c.letter, index_letter(index_key(c.name)));
  }
}

// The whole name, as the index holds it, equals the entry's: JOHN SMITH
// never takes JOHN SMITHSON's record.
TEST(FindIndexEntry, ExactNameFirstMatchWins) {
  testing::TempDir dir;
  OldIndex index{dir.path() + "/", {}};
  testing::write_file(dir.file("PCBNDX.J"), entry(7, "JOHN SMITHSON") + entry(9, "JOHN SMITH") +
                                                std::string("\x0b\x00JANE\0XX", 9) +
                                                std::string(18, ' ') + entry(12, "JOHN SMITH") +
                                                entry(13, "JOHN JACOB JINGLEHEIMER S") + "JUNK");
  struct Case {
    std::string name;
    int record;
  };
  const Case kCases[] = {
      {"JOHN SMITH", 9},
      {"  john smith  ", 9},  // trimmed and upper-cased; the first of two wins
      {"JOHN SMITHSON", 7},
      {"JOHN SMIT", -1},
      {"JANE", 11},                             // the entry name is cut at its zero byte
      {std::string("JANE\0ZZ", 7), 11},         // and so is the search name
      {"JOHN JACOB JINGLEHEIMER SCHMIDT", 13},  // cut to the entry's 25 characters
      {"JOSH", -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.record, find_index_entry(index, c.name));
  }
  testing::write_file(dir.file("PCBNDX.E"), "");
  EXPECT_EQ(-1, find_index_entry(index, "EVE"));
  EXPECT_EQ(-1, find_index_entry(index, "9LIVES"));
  EXPECT_TRUE(testing::path_exists(dir.file("PCBNDX.A")));  // created by the open
  EXPECT_FALSE(testing::path_exists(dir.file("PCBNDX.9")));
}

// A file another process holds open refuses the exclusive open: "Permission
// denied", and the next look-up under the letter tries the open again.
TEST(FindIndexEntry, ExclusiveOpenFailsWhileHeld) {
  testing::TempDir dir;
  OldIndex index{dir.path() + "/", {}};
  DosFile held = open_dos_file(dir.file("PCBNDX.K"), OpenMode::kReadWriteOrCreate);
  try {
    find_index_entry(index, "KIM");
    ADD_FAILURE() << "a held index file was read";
  } catch (const RunError& e) {
    EXPECT_EQ(70, e.number);
  }
  close_dos_file(held);
  EXPECT_EQ(-1, find_index_entry(index, "KIM"));
}

}  // namespace
}  // namespace mira
