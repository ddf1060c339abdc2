/*
 * These tests check the layout tables for consistency, then feed hand-made bytes through
 * show_field, file names through guess_layout and whole buffers through render_dump. The first two
 * are table-driven or loop over all layouts, with SCOPED_TRACE naming the entry that failed.
 * Expected strings are written out in full, so a change in wording or spacing of those outputs
 * shows up here.
 */
#include "tools/dump_layouts.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tools/dump_render.h"

namespace mira {
namespace {

// Guards what the renderer takes for granted: no field reaches past the record end, and no JSON
// key occurs twice in a layout.
TEST(DumpLayouts, FieldsLieInsideTheirRecordAndHaveDistinctNames) {
  for (const DumpLayout& l : all_layouts()) {
    SCOPED_TRACE(l.name);
    std::set<std::string> keys;
    // Starts below zero so that a first field at offset 0 passes. Equal offsets pass as well,
    // which leaves room for overlapping fields.
    int last_offset = -1;
    for (const DumpField& f : l.fields) {
      SCOPED_TRACE(f.key);
      EXPECT_TRUE(keys.insert(f.key).second);
      EXPECT_GE(f.field.offset, last_offset);  // listed in offset order
      EXPECT_LE(f.field.offset + f.field.width, l.record_size);
      last_offset = f.field.offset;
    }
    // Compares addresses, not contents: two layouts sharing a name would fail here, since the
    // lookup returns the first.
    EXPECT_EQ(&l, find_layout(l.name));
  }
}

// A zero-filled record with bytes written in at chosen places. Both setters return the object so
// that calls can be chained inside the case table.
struct Poked {
  // Must be larger than the widest field in the cases, 12 bytes, and writes must stay inside it
  // because operator[] does not check the index.
  std::vector<std::uint8_t> rec = std::vector<std::uint8_t>(64, 0);
  Poked& at(int offset, std::initializer_list<int> bytes) {
    for (int b : bytes) rec[static_cast<std::size_t>(offset++)] = static_cast<std::uint8_t>(b);
    return *this;
  }
  // Adds no terminator; what follows the text is the zero fill, which is how the "Y" flag case
  // gets its NUL.
  Poked& text(int offset, std::string_view s) {
    for (char c : s) rec[static_cast<std::size_t>(offset++)] = static_cast<std::uint8_t>(c);
    return *this;
  }
};

TEST(DumpLayouts, ShowsEachEncoding) {
  struct Case {
    const char* what;
    Poked bytes;
    Field field;
    FieldKind kind;
    std::string full, cell, json;
  };
  // The numbers can be checked by hand. E7 F9 is 0xF9E7 = 63975, less 65536 gives -1561. In the
  // MBF case the exponent byte 0x91 means 2^17, and 0x48 with its implied top bit is 200/256, so
  // the value is 0.78125 * 131072 = 102400.
  const Case kCases[] = {
      {"int16 below zero",
       Poked().at(0, {0xE7, 0xF9}),
       {0, 2},
       FieldKind::kInt16,
       "-1561",
       "-1561",
       "-1561"},
      {"word above 32767",
       Poked().at(0, {0x40, 0x9C}),
       {0, 2},
       FieldKind::kWord,
       "40000",
       "40000",
       "40000"},
      {"int32",
       Poked().at(0, {0x00, 0x50, 0x00, 0x00}),
       {0, 4},
       FieldKind::kInt32,
       "20480",
       "20480",
       "20480"},
      {"100 KB as MBF",
       Poked().at(0, {0, 0, 0, 0, 0, 0, 0x48, 0x91}),
       {0, 8},
       FieldKind::kMbfDouble,
       "102400 (100 KB)",
       "102400",
       "102400"},
      {"MBF zero", Poked(), {0, 8}, FieldKind::kMbfDouble, "0", "0", "0"},
      {"single 1.5",
       Poked().at(0, {0x00, 0x00, 0xC0, 0x3F}),
       {0, 4},
       FieldKind::kSingle,
       "1.5",
       "1.5",
       "1.5"},
      {"single NaN",
       Poked().at(0, {0x00, 0x00, 0xC0, 0x7F}),
       {0, 4},
       FieldKind::kSingle,
       "nan",
       "nan",
       "null"},
      {"date",
       Poked().text(0, "930415"),
       {0, 6},
       FieldKind::kYymmdd,
       "930415 (1993-04-15)",
       "1993-04-15",
       "\"1993-04-15\""},
      {"date after 2000",
       Poked().text(0, "250229"),
       {0, 6},
       FieldKind::kYymmdd,
       "\"250229\" (not a date)",
       "250229",
       "\"250229\""},  // 2025 is no leap year
      {"no date",
       Poked().text(0, "000000"),
       {0, 6},
       FieldKind::kYymmdd,
       "000000 (none)",
       "000000",
       "\"000000\""},
      {"empty date", Poked(), {0, 6}, FieldKind::kYymmdd, "\"\" + 6 NUL (not a date)", "", "\"\""},
      {"RBBS date",
       Poked().at(0, {91, 4, 7}),
       {0, 3},
       FieldKind::kYmdBytes,
       "91 4 7 (1991-04-07)",
       "1991-04-07",
       "\"1991-04-07\""},
      {"RBBS no date", Poked(), {0, 3}, FieldKind::kYmdBytes, "0 0 0 (none)", "0 0 0", "[0,0,0]"},
      {"conferences 0 1 38 39",
       Poked().at(0, {3, 0, 0, 0, 192}),
       {0, 5},
       FieldKind::kConferences,
       "0 1 38 39 (03 00 00 00 C0)",
       "0 1 38 39",
       "[0,1,38,39]"},
      {"no conference",
       Poked(),
       {0, 5},
       FieldKind::kConferences,
       "none (00 00 00 00 00)",
       "none",
       "[]"},
      {"flag on", Poked().text(0, "-1"), {0, 2}, FieldKind::kSysFlag, "\"-1\" (on)", "on", "true"},
      {"flag off",
       Poked().text(0, " 0"),
       {0, 2},
       FieldKind::kSysFlag,
       "\" 0\" (off)",
       "off",
       "false"},
      {"flag neither",
       Poked().text(0, "Y"),
       {0, 2},
       FieldKind::kSysFlag,
       "\"Y\\x00\" (neither on nor off)",
       "Y",
       "\"Y\\u0000\""},
      {"text, blank filled",
       Poked().text(0, "ANN    "),
       {0, 7},
       FieldKind::kText,
       "\"ANN\" + 4 blanks",
       "ANN",
       "\"ANN\""},
      {"MBF singles",
       Poked().at(4, {0, 0, 0, 0x83}),
       {0, 12},
       FieldKind::kMbfSingles,
       "0 4 0",
       "0 4 0",
       "[0,4,0]"},
      {"MBF singles all zero",
       Poked(),
       {0, 8},
       FieldKind::kMbfSingles,
       "all 0 (2 numbers)",
       "all 0 (2 numbers)",
       "[0,0]"},
      {"raw",
       Poked().at(0, {0xAB, 0x01}),
       {0, 3},
       FieldKind::kRaw,
       "AB 01 00",
       "AB 01 00",
       "\"AB 01 00\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Key, label and heading are fillers, since show_field reads only the field position and the
    // kind.
    const DumpField f{"k", "label", c.field, c.kind, nullptr};
    const ShownField s = show_field(c.bytes.rec.data(), f);
    EXPECT_EQ(c.full, s.full);
    EXPECT_EQ(c.cell, s.cell);
    EXPECT_EQ(c.json, s.json);
  }
}

TEST(DumpRender, GuessesTheKindByName) {
  struct Case {
    const char* name;
    std::uint64_t length;
    const char* kind;  // nullptr: no guess
  };
  // Lower-case names check that case is ignored. For USERS the length decides: 800 is 2 x 400 but
  // no multiple of 128, and 384 is 3 x 128 but no multiple of 400.
  const Case kCases[] = {
      {"PCBOARD.SYS", 128, "sys"},
      {"pcbndx.j", 54, "index"},
      {"USERNET.DAT", 106, "nodes"},
      {"LASTUS01.DAT", 1083, "lastus-opus"},
      {"lastuser.bbs", 180, "lastus-max"},
      {"USER.DAT", 2048, "opus"},
      {"USER.BBS", 360, "max"},
      {"USERS", 800, "users"},
      {"USERS", 384, "rbbs"},
      {"USERS", 3200, nullptr},  // 8 x 400 and 25 x 128
      {"NOTES.TXT", 10, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.length));
    const DumpLayout* l = guess_layout(c.name, c.length);
    if (c.kind) {
      // An ASSERT, because the next line dereferences l and must not run on a null pointer.
      ASSERT_NE(nullptr, l);
      EXPECT_STREQ(c.kind, l->name);
    } else {
      EXPECT_EQ(nullptr, l);
    }
  }
}

TEST(DumpRender, RefusesRecordsTheFileDoesNotHold) {
  const DumpLayout& index = *find_layout("index");
  // 67 bytes: two whole index records of 27 and a rest of 13. Record 3 would begin in that rest,
  // so it has to be refused.
  const std::string two_and_a_bit(2 * 27 + 13, ' ');
  DumpResult r = render_dump(index, "PCBNDX.A", two_and_a_bit, {false, 3});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ("has 2 records; there is no record 3", r.error);
  r = render_dump(index, "PCBNDX.A", two_and_a_bit, {false, 0});
  ASSERT_TRUE(r.ok);
  EXPECT_NE(std::string::npos,
            r.out.find("2 records of 27 bytes, and 13 bytes that make no whole record"));
  // One byte short of a record. No number is requested, yet a single-record layout implies record
  // 1, so this is an error.
  r = render_dump(*find_layout("sys"), "PCBOARD.SYS", std::string(127, ' '), {true, 0});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ("holds no whole record of 128 bytes", r.error);
  // An empty file of a many-record kind is valid and gives an empty list, in contrast to the case
  // above.
  r = render_dump(index, "PCBNDX.A", "", {true, 0});
  ASSERT_TRUE(r.ok);
  EXPECT_NE(std::string::npos, r.out.find("\"records\": []"));
}

}  // namespace
}  // namespace mira
