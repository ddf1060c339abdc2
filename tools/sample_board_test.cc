/*
 * Checks the sample board generator from table text to finished file bytes. Three small tables go
 * through parse_sample_data and build_sample_board, file_named picks a generated file by its DOS
 * path, and bytes_of gives the field getters a pointer into it. The fault cases stop at the parser
 * and compare complete messages. The board tests share the same tables, so a figure changed there
 * has to be followed through the expected bytes further down.
 */
#include "tools/sample_board.h"

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/config.h"
#include "common/pcboard_dat.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

using mira::testing::TempDir;

constexpr const char* kLevels =
    "# name | opus | max | rbbs | minutes | kbytes\n"
    "NORMAL | 2 | 2 | 5 | 60 | 1024\n"
    "SYSOP  | 10 | 10 | 100 | 999 | 32767\n";
// The layout is uneven on purpose of coverage: a CR LF ending, an empty line and an indented
// comment must not disturb the record numbers, so Pat is record 1 and Ann record 2. Her city is
// UTF-8 here and becomes the single byte 0x81 in the board files.
constexpr const char* kUsers =
    "Pat Operator | Lakeside, MN | Harbour9 | 612-555-0100 | SYSOP  | 1480 | 20480 | 10240 | 0 "
    "| 12 | 24 | 310 | 155 | 930614\r\n"
    "\n"
    "  # a comment between users\n"
    "Ann Archer | M\xC3\xBCllheim | Arrow22 | 503-555-0101 | NORMAL | 87 | 512 | 3072 | 100 | "
    "15 | 23 | 14 | 61 | 930612\n";
// The node and user numbers are crossed: node 1 has user 2 (Ann) and node 2 has user 1 (Pat), so
// code that mixes up the two numbers fails. Node 1 is local with a locked port speed, node 2 is
// remote without one.
constexpr const char* kNodes =
    "1 | 2 | 0 | 1 | 45 | 38400\n"
    "2 | 1 | 40000 | 2 | 30 | 0\n";

// The result refers into the vector, which must outlive it; the tests therefore keep the built
// files in a local variable.
const BoardFile& file_named(const std::vector<BoardFile>& files, std::string_view dos_path) {
  for (const BoardFile& f : files)
    if (f.dos_path == dos_path) return f;
  ADD_FAILURE() << "no file " << dos_path;
  // Static, because the function returns a reference and a plain local would be gone by then.
  static const BoardFile kNone;
  return kNone;
}

// The offset selects a record in a file of fixed-size records: one record size skips Pat and lands
// on Ann. There is no range check, so the offset must lie within the bytes.
const std::uint8_t* bytes_of(const BoardFile& f, std::size_t offset = 0) {
  return reinterpret_cast<const std::uint8_t*>(f.bytes.data()) + offset;
}

TEST(SampleData, TheCommittedSamplesParse) {
  const SampleData d = load_sample_data(mira::testing::source_dir() + "/samples");
  // These counts are tied to samples/users.txt and samples/nodes.txt, and change when an entry is
  // added or removed there.
  EXPECT_EQ(12u, d.users.size());
  EXPECT_EQ(2u, d.nodes.size());
}

TEST(SampleData, FaultsNameTheFileAndLine) {
  struct Case {
    std::string levels, users, nodes, message;
  };
  // A faultless single user, for the cases whose fault lies in another table or in a second user
  // line.
  const std::string u1 =
      "Ann | Rome | PW | 555 | NORMAL | 1 | 2 | 3 | 4 | 5 | 23 | 0 | 0 | 930612\n";
  // Tables are reported in the order levels, users, nodes. The 'max' case also has a user whose
  // level is missing, and several user cases keep kNodes, which asks for user 2 of one, yet the
  // earlier table's fault is the one expected. Comment lines count in line numbers, and names are
  // compared without regard to case. The bounds -20 and 235 become 0 and 255 once Maximus security
  // adds 20.
  const Case kCases[] = {
      {kLevels, "# header\nAnn | Rome\n", kNodes,
       "users.txt:2: expected 14 fields separated by '|', found 2"},
      {kLevels,
       "A very long name for a user | Rome | PW | 555 | NORMAL | 1 | 2 | 3 | 4 | 5 | 23 "
       "| 0 | 0 | 930612\n",
       kNodes, "users.txt:1: name 'A very long name for a user' is longer than 25 characters"},
      {kLevels, "Ann | Rome | PW | 555 | GOLD | 1 | 2 | 3 | 4 | 5 | 23 | 0 | 0 | 930612\n", kNodes,
       "users.txt:1: level 'GOLD' is not in levels.txt"},
      {kLevels, "Ann | Rome | PW | 555 | NORMAL | 1 | 40000 | 3 | 4 | 5 | 23 | 0 | 0 | 930612\n",
       kNodes, "users.txt:1: up must be a whole number from 0 to 32767, not '40000'"},
      {kLevels, "Ann | Rome | PW | 555 | NORMAL | 1 | 2 | 3 | 4 | 5 | 23 | 0 | 0 | 930231\n",
       kNodes, "users.txt:1: date '930231' is not a date yymmdd"},
      {kLevels, u1 + "ANN | Rome | PW | 555 | NORMAL | 1 | 2 | 3 | 4 | 5 | 23 | 0 | 0 | 930612\n",
       kNodes, "users.txt:2: user 'ANN' is listed twice"},
      {kLevels,
       "Ann | Z\xE2\x82\xAC | PW | 555 | NORMAL | 1 | 2 | 3 | 4 | 5 | 23 | 0 | 0 | 930612\n",
       kNodes, "users.txt:1: city 'Z\xE2\x82\xAC' has a character that code page 437 lacks"},
      {"X | 1 | 300 | 1 | 1 | 1\n", u1, kNodes,
       "levels.txt:1: max must be a whole number from -20 to 235, not '300'"},
      {kLevels, u1, "1 | 2 | 0 | 1 | 45 | 0\n",
       "nodes.txt:1: user must be a whole number from 1 to 1, not '2'"},
      {kLevels, u1, "1 | 1 | 0 | 1 | 45 | 0\n1 | 1 | 0 | 1 | 45 | 0\n",
       "nodes.txt:2: node 1 is listed twice"},
      {kLevels, u1, "# no nodes\n", "nodes.txt: no nodes"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    try {
      parse_sample_data(c.levels, c.users, c.nodes);
      // Reached when nothing was thrown. It records a failure without leaving the loop, so the
      // remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const SampleError& e) {
      EXPECT_EQ(c.message, e.message);
    }
  }
}

TEST(SampleBoard, OpusRecordsAreCStringsAndTheLastUserRecordCarriesTheLine) {
  const SampleData d = parse_sample_data(kLevels, kUsers, kNodes);
  const auto files = build_sample_board(*find_sample_board("opus110"), d);
  const BoardFile& users = file_named(files, "C:\\BBS\\USER.DAT");
  ASSERT_EQ(2u * kOpusUserSize, users.bytes.size());
  const std::uint8_t* ann = bytes_of(users, kOpusUserSize);
  // Zero bytes fill the field to its full width: 10 characters and 26 zeros make 36. The city has
  // 8 bytes in code page 437, so 28 zeros follow.
  EXPECT_EQ(std::string("Ann Archer") + std::string(26, '\0'), get_text(ann, kOpusName));
  EXPECT_EQ(std::string("M\x81llheim") + std::string(28, '\0'), get_text(ann, kOpusCity));
  EXPECT_EQ(2, get_u8(ann, kOpusPrivilege));
  EXPECT_EQ(3072, get_i32(ann, kOpusKbDownloaded));
  EXPECT_EQ(100, get_i16(ann, kOpusKbToday));
  EXPECT_EQ(23, get_u8(ann, kOpusPageLength));

  const BoardFile& lastus1 = file_named(files, "C:\\BBS\\LASTUS01.DAT");
  ASSERT_EQ(static_cast<std::size_t>(kOpusLastusSize), lastus1.bytes.size());
  EXPECT_EQ(0, std::memcmp(ann, bytes_of(lastus1), kOpusUserSize));  // Ann's own record
  EXPECT_EQ(0, get_i16(bytes_of(lastus1), kOpusLastusSpeed));        // local
  EXPECT_EQ(0, get_i16(bytes_of(lastus1), kOpusLastusPort));         // COM1, counted from 0
  EXPECT_EQ(45, get_i16(bytes_of(lastus1), kOpusLastusTime));
  // 40000 does not fit 16 signed bits; the BBS stores the bit pattern.
  EXPECT_EQ(40000 - 65536,
            get_i16(bytes_of(file_named(files, "C:\\BBS\\LASTUS02.DAT")), kOpusLastusSpeed));
  // For OPUS the security in PWRD is the privilege unchanged, between the level name and the
  // minutes and kilobytes.
  EXPECT_EQ("NORMAL,2,60,1024\r\nSYSOP,10,999,32767\r\n", file_named(files, "C:\\PCB\\PWRD").bytes);
}

TEST(SampleBoard, MaximusSecurityIsPrivilegePlus20InPwrd) {
  const SampleData d = parse_sample_data(kLevels, kUsers, kNodes);
  const auto files = build_sample_board(*find_sample_board("max102"), d);
  const std::uint8_t* pat = bytes_of(file_named(files, "C:\\BBS\\USER.BBS"));
  EXPECT_EQ(std::string("Harbour9") + std::string(8, '\0'), get_text(pat, kMaxPassword));
  // The user record keeps the bare privilege 10; the added 20 appears in PWRD, where 2 becomes 22
  // and 10 becomes 30.
  EXPECT_EQ(10, get_i16(pat, kMaxPrivilege));
  EXPECT_EQ(20480, get_i16(pat, kMaxKbUploaded));
  EXPECT_EQ("NORMAL,22,60,1024\r\nSYSOP,30,999,32767\r\n",
            file_named(files, "C:\\PCB\\PWRD").bytes);
  const std::uint8_t* lastus2 = bytes_of(file_named(files, "C:\\BBS\\LASTUS02.BBS"));
  // The two times have different sources: 30 is the time left from the node table, 12 the minutes
  // from Pat's user entry.
  EXPECT_EQ(30, get_i16(lastus2, kMaxTimeFigure));
  EXPECT_EQ(12, get_i16(lastus2, kMaxMinutesUsed));
}

TEST(SampleBoard, RbbsKeepsUpperCaseBlankFilledTextAndByteCounts) {
  const SampleData d = parse_sample_data(kLevels, kUsers, kNodes);
  const auto files = build_sample_board(*find_sample_board("rbbs172"), d);
  const BoardFile& users = file_named(files, "C:\\BBS\\USERS");
  ASSERT_EQ(2u * kRbbsUserSize, users.bytes.size());
  const std::uint8_t* ann = bytes_of(users, kRbbsUserSize);
  EXPECT_EQ("ANN ARCHER" + std::string(21, ' '), get_text(ann, kRbbsName));
  EXPECT_EQ("ARROW22" + std::string(8, ' '), get_text(ann, kRbbsPassword));
  // Upper-casing reaches the ASCII letters and leaves byte 0x81, the small u-umlaut, as it is.
  EXPECT_EQ("M\x81LLHEIM" + std::string(16, ' '), get_text(ann, kRbbsCity));
  EXPECT_EQ(5, get_i16(ann, kRbbsSecurity));
  EXPECT_EQ(23, get_u8(ann, kRbbsPageLength));
  // The table counts kilobytes and the record bytes: 3072 * 1024 = 3145728, which a single holds
  // exactly, so plain equality works.
  EXPECT_EQ(3072.0f * 1024, get_single(ann, kRbbsBytesDownloaded));
  EXPECT_EQ(100.0f * 1024, get_single(ann, kRbbsBytesToday));
  // The date 930612 is stored as three binary bytes, year, month and day, not as digits.
  EXPECT_EQ(93, ann[kRbbsDate.offset]);
  EXPECT_EQ(6, ann[kRbbsDate.offset + 1]);
  EXPECT_EQ(12, ann[kRbbsDate.offset + 2]);
  EXPECT_EQ(61, get_i16(ann, kRbbsFilesDownloaded));
  // Node 1 has port 1 but speed 0, and a local caller is written as COM0. The closing 5 and 45 are
  // Ann's RBBS security and the node's minutes left. For node 2 the speed is text, so 40000
  // appears in full.
  EXPECT_EQ(
      "MIRA SAMPLE BOARD\r\nPAT\r\nOPERATOR\r\nCOM0\r\n0 BAUD,N,8,1\r\n 0\r\nANN\r\nARCHER\r\n"
      "M\x81LLHEIM\r\n1\r\n5\r\n45\r\n",
      file_named(files, "C:\\BBS\\DORINFO1.DEF").bytes);
  EXPECT_NE(std::string::npos,
            file_named(files, "C:\\BBS\\DORINFO2.DEF").bytes.find("COM2\r\n40000 BAUD,N,8,1\r\n"));
}

// The generated files read back through the readers the programs use.
TEST(SampleBoard, ConfigurationAndPcboardDatReadBackAsTheProgramsSeeThem) {
  const SampleData d = parse_sample_data(kLevels, kUsers, kNodes);
  TempDir dir;
  const auto files = build_sample_board(*find_sample_board("max100"), d);
  // The readers take a path, so the generated bytes go through real files in a temporary
  // directory.
  mira::testing::write_file(dir.file("MIRABE2.CFG"),
                            file_named(files, "C:\\PCB\\MIRABE2.CFG").bytes);
  mira::testing::write_file(dir.file("PCBOARD.DAT"),
                            file_named(files, "C:\\PCB\\NODE2\\PCBOARD.DAT").bytes);

  const ConfigLines cfg = read_config(dir.file("MIRABE2.CFG"));
  EXPECT_EQ("C:\\PCB\\NODE2", cfg[0]);
  EXPECT_EQ("C:\\BBS\\USER.BBS", cfg[1]);
  EXPECT_EQ("C:\\PCB\\NODE2\\PCBOARD.DAT", cfg[2]);
  EXPECT_EQ("2", cfg[3]);

  const PcboardDat dat = read_pcboard_dat(dir.file("PCBOARD.DAT"));
  // The line array is indexed by PCBoard's own line numbers, from 1, unlike the configuration
  // lines above, which start at 0.
  EXPECT_EQ(150, dat.lines_read);
  EXPECT_EQ("C:\\PCB\\", dat.line[28]);
  EXPECT_EQ("C:\\PCB\\USERS", dat.line[29]);
  EXPECT_EQ("C:\\PCB\\PWRD", dat.line[32]);
  EXPECT_EQ("C:\\PCB\\USERNET.DAT", dat.line[41]);
  EXPECT_EQ("COM2", dat.line[52]);
  EXPECT_EQ(" 0", dat.line[54]);  // node 2 has no locked port speed
  EXPECT_EQ(" 0", dat.line[57]);
  EXPECT_EQ("-1", dat.line[90]);  // two nodes: multi-node operation
  EXPECT_EQ("2", node_number_text(dat));
  EXPECT_EQ((ConferenceMask{3, 0, 0, 0, 0}), default_conference_mask(dat.line[107]));
  EXPECT_EQ(" 0", dat.line[112]);
  EXPECT_EQ("04:00", dat.line[113]);
  EXPECT_EQ(" 0", dat.line[116]);

  const std::string node1 = file_named(files, "C:\\PCB\\NODE1\\PCBOARD.DAT").bytes;
  // A locked speed gives the speed and then -1, where node 2 has 0. The port is COM1 although the
  // node is local, unlike in DORINFO1.DEF.
  EXPECT_NE(std::string::npos, node1.find("\r\nCOM1\r\n 38400\r\n-1\r\n"));  // lines 52-54
}

TEST(SampleBoard, NodeStatusFileHasAFreeRecordPerNode) {
  const SampleData d = parse_sample_data(kLevels, kUsers, kNodes);
  const auto files = build_sample_board(*find_sample_board("opus110"), d);
  // A record is the node number right-aligned in 4 characters and 49 blanks, 53 bytes in all, with
  // no line end between records.
  const std::string expected = "   1" + std::string(49, ' ') + "   2" + std::string(49, ' ');
  EXPECT_EQ(expected, file_named(files, "C:\\PCB\\USERNET.DAT").bytes);
}

}  // namespace
}  // namespace mira
