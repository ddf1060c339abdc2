// miradump as a process: every file kind against a small fixture built here,
// in aligned text and in JSON read back through a strict JSON parser.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/bbs_records.h"
#include "common/bytes.h"
#include "common/index_file.h"
#include "common/node_status.h"
#include "common/pcboard_sys.h"
#include "common/users_record.h"
#include "tests/system/system_helpers.h"

namespace mira {
namespace {

using namespace std::string_literals;
using mira::testing::json_values;
using mira::testing::ProcessOptions;
using mira::testing::ProcessResult;
using mira::testing::run_process;
using mira::testing::TempDir;

// A record image to poke fields into.
struct Image {
  // The put_* helpers get only the data pointer, so the field or offset written must lie inside
  // the size given to the constructor. The vector never grows afterwards.
  std::vector<std::uint8_t> b;
  explicit Image(std::size_t n, std::uint8_t fill = 0) : b(n, fill) {}
  // The setters return the image so that calls can be chained. Blanks pad the text by default;
  // pass 0 for the kinds whose text is expected to end in NULs.
  Image& text(Field f, std::string_view s, std::uint8_t fill = ' ') {
    put_text_filled(b.data(), f, s, fill);
    return *this;
  }
  Image& i16(Field f, int v) {
    // Narrows to 16 bits, so an unsigned figure above 32767 is passed already wrapped, as 38400 -
    // 65536 is below.
    put_i16(b.data(), f, static_cast<std::int16_t>(v));
    return *this;
  }
  Image& i32(Field f, int v) {
    put_i32(b.data(), f, v);
    return *this;
  }
  Image& u8(Field f, int v) {
    put_u8(b.data(), f, static_cast<std::uint8_t>(v));
    return *this;
  }
  Image& raw(int offset, std::initializer_list<int> bytes) {
    // The offset counts from the start of the record, not of a field, and moves on by one for each
    // byte. The index is not checked against the size.
    for (int v : bytes) b[static_cast<std::size_t>(offset++)] = static_cast<std::uint8_t>(v);
    return *this;
  }
  Image& single(Field f, float v) {
    put_single(b.data(), f, v);
    return *this;
  }
  // Built from the iterator range, so NUL bytes in the record survive into the file.
  std::string str() const { return std::string(b.begin(), b.end()); }
};

ProcessResult dump(const TempDir& dir, const std::vector<std::string>& args,
                   ProcessOptions opts = {}) {
  // Running inside the temporary directory lets the tests pass bare names such as USERS, which the
  // expected headings and messages repeat. It replaces any cwd the caller set, but only in this
  // function's own copy of the options.
  opts.cwd = dir.path();
  return run_process(mira::testing::program_path("miradump"), args, opts);
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t nl = s.find('\n', pos);
    // On a last line without a newline nl is npos, and substr cuts the huge count down to what is
    // left. "a\nb" gives "a" and "b"; a closing newline adds no empty line.
    out.push_back(s.substr(pos, nl - pos));
    pos = nl == std::string::npos ? s.size() : nl + 1;
  }
  return out;
}

// The full view's line for a field: "OFFSET WIDTH  label ... value".
std::string field_line(const std::string& out, const std::string& label) {
  // Offset and width take 6 columns each and two blanks follow, so labels start at column 14. The
  // blank added to the label stops it from matching a longer word, but "connect speed" would still
  // match "connect speed (0: local)", so callers give the label in full. The size test keeps
  // compare from throwing on short lines.
  for (const std::string& l : lines_of(out))
    if (l.size() > 14 && l.compare(14, label.size() + 1, label + " ") == 0) return l;
  // A missing label comes back as readable text, which then fails the caller's comparison and
  // shows up in its message.
  return "(no line for " + label + ")";
}

// A line ends with the value, after the label's column.
void expect_value(const std::string& out, const std::string& label, const std::string& value) {
  const std::string l = field_line(out, label);
  // The two blanks before the value are part of the match, so a wanted "45" is not satisfied by a
  // line ending in "145" or "-45". The size is tested first because the subtraction is unsigned
  // and would wrap on a short line.
  EXPECT_TRUE(l.size() >= value.size() + 2 &&
              l.compare(l.size() - value.size() - 2, std::string::npos, "  " + value) == 0)
      << "line: " << l << "\nwanted value: " << value;
}

// The JSON checks need python3 as their parser. Without it they are skipped, while the text checks
// still run.
bool python_available() { return !mira::testing::find_on_path("python3").empty(); }

std::string users_file() {
  // Fields not set below stay zero, which is why the table expects 0 under UPLOADED.
  Image ann(kUsersRecordSize);
  ann.text(kUserName, "ANN ARCHER")
      .text(kUserCity, "PORT ELLEN, OR")
      .text(kUserLastCallDate, "930612")
      .u8(kUserSecurity, 22)
      .i16(kUserCalls, 87)
      .raw(kUserBytesToday.offset, {0, 0, 0, 0, 0, 0, 0x48, 0x91})  // 100 KB
      .i16(kUserMinutesUsed, 15)
      .raw(kUserConferences.offset, {3, 0, 0, 0, 0})
      .raw(kUserBytesDownloaded.offset, {0, 0, 0, 0, 0, 0, 0x40, 0x8c});  // 3 KB
  // One filled record, one of NULs only and a 13-byte tail make 2 * 400 + 13 = 813 bytes, so a
  // reader must count two whole records and report the rest apart.
  return ann.str() + std::string(kUsersRecordSize, '\0') + std::string(13, 'x');
}

TEST(Miradump, UsersFileAsATableAndOneRecordInFull) {
  TempDir dir;
  mira::testing::write_file(dir.file("USERS"), users_file());
  ProcessResult r = dump(dir, {"users", "USERS"});
  EXPECT_EQ(0, r.exit_code) << r.err;
  // The whole output is compared, so column widths and blanks count too. The NUL record keeps its
  // row, with empty text columns and zeros for the numbers.
  EXPECT_EQ(
      "PCBoard users file: USERS\n"
      "2 records of 400 bytes, and 13 bytes that make no whole record\n"
      "\n"
      "REC  NAME        CITY            LAST ON     SEC  CALLS   TODAY  MIN  DOWNLOADED  UPLOADED\n"
      "  1  ANN ARCHER  PORT ELLEN, OR  1993-06-12   22     87  102400   15        3072         0\n"
      "  2                                            0      0       0    0           0         "
      "0\n",
      r.out);

  // The record number is a separate argument here and joined with = further down, so both
  // spellings are covered.
  r = dump(dir, {"--record", "1", "users", "USERS"});
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos,
            r.out.find("record 1 of 2 (400 bytes at offset 0); the file also holds 13 bytes "
                       "that make no whole record\n"));
  // Position 0 means the line must begin with this text: the field's offset 0 and its width 25.
  EXPECT_EQ(0u, field_line(r.out, "user name").find("     0    25  user name"));
  // The padding is counted, not printed: 10 characters of name and 15 blanks fill the width of 25.
  expect_value(r.out, "user name", "\"ANN ARCHER\" + 15 blanks");
  expect_value(r.out, "password", "(hidden: --passwords shows it)");
  expect_value(r.out, "date of last call", "930612 (1993-06-12)");
  expect_value(r.out, "bytes downloaded today", "102400 (100 KB)");
  expect_value(r.out, "total bytes downloaded", "3072 (3 KB)");
  // The first byte is 3, with its two lowest bits set, so conferences 0 and 1 are listed, followed
  // by the raw bytes.
  expect_value(r.out, "conference registrations", "0 1 (03 00 00 00 00)");
  expect_value(r.out, "last message read, conferences 1-39", "all 0 (39 numbers)");
  // The exact count fails as soon as a field is added to the view or lost from it, even one that
  // no expect_value call names.
  EXPECT_EQ(43u, lines_of(r.out).size());  // 3 heading lines, the column line, 39 fields

  // The 13 bytes at the end do not count as a third record. The exit status is 1, against 2 for a
  // faulty command line.
  r = dump(dir, {"--record=3", "users", "USERS"});
  EXPECT_EQ(1, r.exit_code);
  EXPECT_EQ("miradump: USERS: has 2 records; there is no record 3\n", r.err);
}

TEST(Miradump, IndexAndNodeStatusTables) {
  TempDir dir;
  Image e1(kIndexEntrySize), e2(kIndexEntrySize);
  e1.i16(kIndexRecordNumber, 7).text(kIndexName, "JOHN SMITHERS");
  // The s suffix makes a std::string that keeps its length. A plain literal would end at the NUL
  // when turned into a string_view, and the X after it would never reach the record.
  e2.i16(kIndexRecordNumber, 12).text(kIndexName, "JOHN\0X"s);
  mira::testing::write_file(dir.file("PCBNDX.J"), e1.str() + e2.str());
  ProcessResult r = dump(dir, {"PCBNDX.J"});  // kind guessed from the name
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(
      "PCBNDX index file: PCBNDX.J\n"
      "2 records of 27 bytes\n"
      "\n"
      "REC  USERS REC  NAME\n"
      "  1          7  JOHN SMITHERS\n"
      "  2         12  JOHN\\x00X\n",
      r.out);

  // Both records start as blanks, so name and city are blank and the rows end right after the
  // node. The leading blank of " 2" is kept, which puts its digit one column to the right of node
  // 1's.
  Image n1(kNodeStatusSize, ' '), n2(kNodeStatusSize, ' ');
  n1.text(kNodeStatusText, "L ").text(kNodeText, "1 ");
  n2.text(kNodeText, " 2");
  mira::testing::write_file(dir.file("USERNET.DAT"), n1.str() + n2.str());
  r = dump(dir, {"nodes", "USERNET.DAT"});
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(
      "node status file: USERNET.DAT\n"
      "2 records of 53 bytes\n"
      "\n"
      "REC  STATUS  NODE  NAME  CITY\n"
      "  1  L       1\n"
      "  2           2\n",
      r.out);
}

// Each record kind: the full view's lines and the JSON values of one record.
TEST(Miradump, EveryKindInTextAndJson) {
  struct Case {
    const char* kind;
    const char* file;
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> lines;  // label, value
    std::vector<std::pair<std::string, std::string>> json;   // path, value
    // Counts from 1; 0 leaves the option out, for the kinds that give the full view without it.
    long record = 0;
  };
  // The blank fill also lands in the binary fields. Those whose value is checked must therefore be
  // set, even to zero, as the message number is at the end of the chain.
  Image sys(kPcboardSysSize, ' ');
  sys.text(kSysDisplay, "-1")
      .text(kSysPrinter, " 0")
      .text(kSysConnectSpeed, "2400")
      .i16(kSysUserRecord, 2)
      .text(kSysFirstName, "ANN")
      .i16(kSysLogonMinute, -25)
      .i16(kSysTimeAllowed, 60)
      .raw(kSysJoined.offset, {1, 0, 0, 0, 0})
      .text(kSysFullName, "ANN ARCHER")
      .i16(kSysMinutesRemaining, 45)
      .u8(kSysNodeNumber, 3)
      .raw(kSysMessageNumber.offset, {0, 0, 0, 0});
  Image opus(kOpusLastusSize);
  opus.text(kOpusName, "Ann Archer", 0)
      .text(kOpusCity, "M\x81llheim", 0)
      .i16(kOpusCalls, 87)
      .u8(kOpusPrivilege, 2)
      .i32(kOpusKbDownloaded, 70000)
      .i16(kOpusLastusSpeed, 2400)
      .i16(kOpusLastusPort, 1)
      .i16(kOpusLastusTime, 45);
  Image max(kMaxLastusSize);
  // The negative privilege checks that the sign is kept. The speed is stored as 38400 - 65536 =
  // -27136, and both views are expected to show that signed number.
  max.text(kMaxName, "Carl Cooper", 0)
      .i16(kMaxTimeFigure, 30)
      .i16(kMaxPrivilege, -2)
      .i16(kMaxMinutesUsed, 20)
      .i16(kMaxLastusSpeed, 38400 - 65536);
  Image rbbs(kRbbsUserSize);
  // 655360 must print without a fraction and 1.5 with one, so the two single fields cover both
  // forms.
  rbbs.text(kRbbsName, "CARA COLE")
      .i16(kRbbsSecurity, 5)
      .text(kRbbsCity, "ROME")
      .single(kRbbsBytesDownloaded, 655360.0f)
      .single(kRbbsBytesToday, 1.5f)
      .raw(kRbbsDate.offset, {93, 5, 30});
  // The number after "records/" in a path counts from 0, unlike --record. The opus row cuts the
  // LASTUS image down to the user record and adds a NUL record, so that records/1 exists.
  const Case kCases[] = {
      {"sys",
       "PCBOARD.SYS",
       sys.str(),
       {{"display on", "\"-1\" (on)"},
        {"printer on", "\" 0\" (off)"},
        {"connect speed", "\"2400\" + 1 blank"},
        {"logon minute", "-25"},
        {"conferences joined", "0 (01 00 00 00 00)"},
        {"node number", "3"}},
       {{"records/0/display", "true"},
        {"records/0/printer", "false"},
        {"records/0/logon_minute", "-25"},
        {"records/0/joined", "[0]"},
        {"records/0/first_name", "\"ANN\""},
        {"records/0/node", "3"},
        {"records/0/message_number", "0"}}},
      {"lastus-opus",
       "LASTUS01.DAT",
       opus.str(),
       {{"user name", "\"Ann Archer\" + 26 NUL"},
        {"city", "\"M\xC3\xBCllheim\" + 28 NUL"},
        {"KB downloaded, total", "70000"},
        {"connect speed (0: local)", "2400"},
        {"serial port, counted from 0", "1"},
        {"time figure (minutes left)", "45"}},
       {{"records/0/city", "\"M\\u00fcllheim\""},
        {"records/0/kb_downloaded", "70000"},
        {"records/0/port", "1"}}},
      {"lastus-max",
       "LASTUS02.BBS",
       max.str(),
       {{"privilege", "-2"}, {"connect speed (0: local)", "-27136"}, {"minutes used", "20"}},
       {{"records/0/user_name", "\"Carl Cooper\""},
        {"records/0/time_figure", "30"},
        {"records/0/connect_speed", "-27136"}}},
      {"opus",
       "USER.DAT",
       opus.str().substr(0, kOpusUserSize) + std::string(kOpusUserSize, '\0'),
       {{"privilege", "2"}, {"number of calls", "87"}},
       {{"record_count", "2"}, {"records/0/privilege", "2"}, {"records/1/user_name", "\"\""}},
       1},
      {"max",
       "USER.BBS",
       max.str(),
       {{"privilege", "-2"}, {"user name", "\"Carl Cooper\" + 25 NUL"}},
       {{"records/0/privilege", "-2"}},
       1},
      {"rbbs",
       "USERS",
       rbbs.str(),
       {{"user name", "\"CARA COLE\" + 22 blanks"},
        {"city", "\"ROME\" + 20 blanks"},
        {"bytes downloaded, total", "655360"},
        {"bytes downloaded today", "1.5"},
        {"date (year, month, day)", "93 5 30 (1993-05-30)"},
        {"password", "(hidden: --passwords shows it)"}},
       {{"records/0/bytes_downloaded", "655360"},
        {"records/0/bytes_today", "1.5"},
        {"records/0/date", "\"1993-05-30\""},
        {"records/0/security", "5"}},
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind);
    TempDir dir;
    mira::testing::write_file(dir.file(c.file), c.bytes);
    std::vector<std::string> args{c.kind, c.file};
    // Options go in front of the kind and the file name.
    if (c.record) args.insert(args.begin(), "--record=" + std::to_string(c.record));
    ProcessResult r = dump(dir, args);
    ASSERT_EQ(0, r.exit_code) << r.err;
    for (const auto& [label, value] : c.lines) expect_value(r.out, label, value);

    if (!python_available()) continue;
    args.insert(args.begin(), "--json");
    // The JSON run drops --record so that the whole file is written out; the opus row needs this
    // for its record_count of 2 and for records/1.
    args.erase(std::remove_if(args.begin(), args.end(),
                              [](const std::string& a) { return a.rfind("--record", 0) == 0; }),
               args.end());
    r = dump(dir, args);
    ASSERT_EQ(0, r.exit_code) << r.err;
    // With "kind" put first, the answer to c.json[i] is got[i + 1]. json_values returns as many
    // entries as there are paths, so the indexes stay in range even when the run fails.
    std::vector<std::string> paths{"kind"};
    for (const auto& [path, value] : c.json) paths.push_back(path);
    const auto got = json_values(r.out, paths);
    EXPECT_EQ("\"" + std::string(c.kind) + "\"", got[0]);
    for (std::size_t i = 0; i < c.json.size(); ++i)
      EXPECT_EQ(c.json[i].second, got[i + 1]) << c.json[i].first;
  }
}

// A dump shown on the screen or pasted into a report gives no password away
// unless asked for: not in a record in full, not in JSON, for every file
// that holds one.
TEST(Miradump, PasswordsOnlyWhenAsked) {
  struct Case {
    const char* kind;
    Field password;
    int size;
    const char* shown;  // the full view with --passwords
  };
  // The padding follows from each field's width: 6 letters and 6 NULs make 12, 6 and 10 make 16, 6
  // and 9 make 15.
  const Case kCases[] = {
      {"users", kUserPassword, kUsersRecordSize, "\"SESAME\" + 6 NUL"},
      {"sys", kSysPassword, kPcboardSysSize, "\"SESAME\" + 6 NUL"},
      {"lastus-opus", kOpusPassword, kOpusLastusSize, "\"SESAME\" + 10 NUL"},
      {"rbbs", kRbbsPassword, kRbbsUserSize, "\"SESAME\" + 9 NUL"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind);
    TempDir dir;
    Image rec(static_cast<std::size_t>(c.size));
    rec.text(c.password, "SESAME", 0);
    // The name F gives no hint of the kind, so each call below names it.
    mira::testing::write_file(dir.file("F"), rec.str());
    // The element type is spelled out for the first view because the bare braces of the second
    // give the compiler nothing to deduce it from.
    for (const std::vector<std::string>& view :
         {std::vector<std::string>{"--record=1", c.kind, "F"}, {"--json", c.kind, "F"}}) {
      const ProcessResult r = dump(dir, view);
      ASSERT_EQ(0, r.exit_code) << r.err;
      EXPECT_EQ(std::string::npos, r.out.find("SESAME")) << r.out;
    }
    ProcessResult r = dump(dir, {"--record=1", c.kind, "F"});
    // Checking for the marker as well shows that the field is listed and masked, which the search
    // for SESAME alone cannot tell from a line left out.
    expect_value(r.out, "password", "(hidden: --passwords shows it)");
    r = dump(dir, {"--passwords", "--record=1", c.kind, "F"});
    expect_value(r.out, "password", c.shown);
    if (!python_available()) continue;
    r = dump(dir, {"--json", c.kind, "F"});
    // A hidden password is null rather than an empty string, so a reader of the JSON can tell it
    // from a password that is blank.
    EXPECT_EQ(std::vector<std::string>{"null"}, json_values(r.out, {"records/0/password"}));
    r = dump(dir, {"--json", "--passwords", c.kind, "F"});
    EXPECT_EQ(std::vector<std::string>{"\"SESAME\""}, json_values(r.out, {"records/0/password"}));
  }
}

TEST(Miradump, JsonEscapesZeroBytesControlCodesAndCodePage437) {
  // Every check here reads JSON, so the whole test is skipped, where others leave out just their
  // JSON part.
  if (!python_available()) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  Image e(kIndexEntrySize);
  e.i16(kIndexRecordNumber, 1).text(kIndexName, "M\x81LLER\0\x07\"\\\t"s);
  mira::testing::write_file(dir.file("PCBNDX.M"), e.str());
  const ProcessResult r = dump(dir, {"--json", "index", "PCBNDX.M"});
  ASSERT_EQ(0, r.exit_code) << r.err;
  // json_values gives each value back as JSON text in the order of the paths: strings keep their
  // quotes and escapes, numbers stand bare.
  EXPECT_EQ((std::vector<std::string>{"\"M\\u00fcLLER\\u0000\\u0007\\\"\\\\\\t\"", "1", "0",
                                      "\"PCBNDX.M\""}),
            json_values(r.out, {"records/0/user_name", "record_count", "extra_bytes", "file"}));
}

TEST(Miradump, DosPathsAndTheFileIsNeverWritten) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("PCB"));
  const std::string bytes = users_file();
  mira::testing::write_file(dir.file("PCB/USERS"), bytes);
  ProcessOptions opts;
  // Maps drive C: to the temporary directory. The lower-case path below must still find PCB/USERS,
  // so the lookup has to ignore case on a host that does not.
  opts.env["MIRA_DRIVE_C"] = dir.path();
  const ProcessResult r = dump(dir, {"--record", "1", "users", "c:\\pcb\\users"}, opts);
  EXPECT_EQ(0, r.exit_code) << r.err;
  // The heading repeats the path as it was typed, not the host file it led to.
  EXPECT_EQ(0u, r.out.find("PCBoard users file: c:\\pcb\\users\n"));
  EXPECT_EQ(bytes, mira::testing::read_file(dir.file("PCB/USERS")));
  // Counts directories and files at every depth, so a stray file beside USERS would show as well
  // as one at the top.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    ++entries;
  EXPECT_EQ(2u, entries);  // PCB and PCB/USERS: nothing created
}

TEST(Miradump, CommandLine) {
  TempDir dir;
  // One byte under a name that suggests no kind serves several rows: it cannot be guessed, and it
  // is too short for a record of 128 bytes.
  mira::testing::write_file(dir.file("NOTES"), "x");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out_start, err;
  };
  // Faults in the command line exit with 2 and point to --help; trouble with the file itself exits
  // with 1 and does not. Record numbers start at 1, so 0 is refused before the file matters.
  const Case kCases[] = {
      {{"--help"}, 0, "Usage: miradump", ""},
      {{"--version"}, 0, "miradump (mira) " MIRA_VERSION "\n", ""},
      {{}, 2, "", "miradump: name a file (and its kind)\nTry 'miradump --help'.\n"},
      {{"lastus", "NOTES"}, 2, "", "miradump: unknown kind 'lastus'\nTry 'miradump --help'.\n"},
      {{"NOTES"},
       2,
       "",
       "miradump: cannot tell what kind of file 'NOTES' is; name its kind\n"
       "Try 'miradump --help'.\n"},
      {{"--record", "0", "users", "NOTES"},
       2,
       "",
       "miradump: not a record number: '0'\nTry 'miradump --help'.\n"},
      {{"--all", "NOTES"}, 2, "", "miradump: unknown option '--all'\nTry 'miradump --help'.\n"},
      {{"users", "MISSING"}, 1, "", "miradump: MISSING: No such file or directory\n"},
      {{"sys", "NOTES"}, 1, "", "miradump: NOTES: holds no whole record of 128 bytes\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.err);
    const ProcessResult r = dump(dir, c.args);
    EXPECT_EQ(c.exit_code, r.exit_code);
    // Standard output is compared by its beginning only, so the help text can grow freely, while
    // standard error must match in full.
    EXPECT_EQ(0u, r.out.find(c.out_start)) << r.out;
    EXPECT_EQ(c.err, r.err);
  }
}

}  // namespace
}  // namespace mira
