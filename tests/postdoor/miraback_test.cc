// miraback as a process: a small board is built byte by byte in a temporary
// directory, the program runs on it, and every file under the board is
// compared whole with what it must hold afterwards (so a file written where
// it must not be, or created where none may be, shows as well).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

// The case tables name only the fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace mira::testing {
namespace {

using namespace std::string_literals;
using Files = std::map<std::string, std::string>;  // path under the board -> bytes

// Returns the low byte first. Masking keeps the two's complement pattern of a negative value, so
// -1425 (0xFA6F) becomes 6F FA, which the cases past midnight rely on. Bits above the low 16 are
// dropped without notice, so 65535 and -1 give the same two bytes.
std::string le16(int v) {
  return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}
// Low word first, each half through le16. The parameter is long long so that both int32 limits
// fit: -2147483648 splits into 0x0000 and 0x8000 and gives 00 00 00 80.
std::string le32(long long v) {
  return le16(static_cast<int>(v & 0xffff)) + le16(static_cast<int>((v >> 16) & 0xffff));
}
// The count constructor is needed here: a string made from a plain literal would end at its first
// NUL.
std::string nuls(int n) { return std::string(static_cast<std::size_t>(n), '\0'); }
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// MBF doubles (byte counters of the PCBoard record) and IEEE singles.
const std::string kMbf1536 = nuls(6) + "\x40\x8b"s;
// The last byte is the exponent with a bias of 128; the byte before it holds the sign bit and the
// top mantissa bits, with a leading 1 implied in the sign's place. Here 0x20 stands for binary
// 0.101 = 0.625 and 0x8c for 2^12, and 0.625 * 4096 = 2560.
const std::string kMbf2560 = nuls(6) + "\x20\x8c"s;
// 0x60 gives binary 0.111 = 0.875, and 0.875 * 4096 = 3584.
const std::string kMbf3584 = nuls(6) + "\x60\x8c"s;
// With the implied bit the mantissa bytes read 0x9c40 = 40000, and 40000/65536 * 2^26 = 40960000.
// Divided by 1024 that is 40000: too large for a signed 16-bit counter, but within an unsigned
// one, so the two kinds of record must end up with different values.
const std::string kMbf40000Kb = nuls(5) + "\x40\x1c\x9a"s;       // 40960000 bytes
// The same bytes with the sign bit set (0x1c becomes 0x9c), for the lower limit of an unsigned
// counter.
const std::string kMbfMinus40000Kb = nuls(5) + "\x40\x9c\x9a"s;  // -40960000
// Exponent 0xab is 171 - 128 = 43 and the bare implied bit is 0.5, so the value is 2^42 bytes. In
// KB that is past int32 as well as past 16 bits.
const std::string kMbf2Pow42 = nuls(7) + "\xab"s;                // 2^32 KB
// Only the sign bit is added; -2^32 KB lies below the int32 minimum.
const std::string kMbfMinus2Pow42 = nuls(6) + "\x80\xab"s;
// Little-endian 0x44c00000, that is 1.5 * 2^10. The s suffix keeps the two leading NULs, which
// would otherwise end the string at length 0.
const std::string kSingle1536 = "\x00\x00\xc0\x44"s;
// 0x45200000, or 1.25 * 2^11.
const std::string kSingle2560 = "\x00\x00\x20\x45"s;
// 0x45600000, or 1.75 * 2^11.
const std::string kSingle3584 = "\x00\x00\x60\x45"s;

// Expected "New York city" and "Abc Def ghi" in the 36- and 16-byte fields.
const std::string kCity36 = "New York city" + nuls(23);
// 11 characters and 5 NULs fill the 16 bytes. As in the city, the last word is expected wholly in
// lower case while the words before it keep a capital.
const std::string kPassword16 = "Abc Def ghi" + nuls(5);

// Describes one board for build_board, which writes the files, and for the bbs_* helpers, which
// say where the caller's BBS record lies. The defaults are a type "1" board on node 5 whose caller
// logged on at minute 600 (10:00). bbs_file has no usable default: a case must name it, because
// build_board writes a file at that path.
struct BoardSpec {
  // "1" is OPUS, "2" Maximus 1.00, "3" Maximus 1.02 and "4" RBBS, as the case names have it. The
  // code selects the BBS record's size, offsets and file names.
  std::string type = "1";                 // configuration line 4
  std::optional<std::string> node = "5";  // PCBOARD.DAT line 91; none: the file ends at 90
  std::string line90 = "-1";              // the multi-node flag
  std::string bbs_file;                   // the LASTUS file, or "BBS/USERS" for RBBS
  std::string data_file = "WORK/DALVIG5.DTA";
  // The first line is the caller's users record number and has to agree with PCBOARD.SYS. The
  // second is a date as month, day, year, which is expected back in the users record as 900129.
  std::string node_data = "2\r\n012990\r\n";
  // With the clock at 10:30 these give 630 - 600 - 5 = 25 minutes used where the credit is
  // deducted, and 30 where it is not.
  int logon_minute = 600, time_credit = 5, minutes_remaining = 42;
  // The two leading blanks are deliberate input: the expected city text starts at "New".
  std::string city = "  NEW YORK CITY", password = "ABC DEF GHI";
  std::string today = kMbf1536, down = kMbf2560, up = kMbf3584;
  std::vector<std::string> bystanders;  // files that must stay as they are
  std::string dos_root;                 // the board's root in DOS paths; empty: the host path
};

bool is_rbbs(const BoardSpec& s) { return s.type == "4"; }
// Types "2" and "3" share one layout of 180 bytes. Only the RBBS file holds several records; for
// the others this is the size of the whole drop file.
int bbs_record_size(const BoardSpec& s) { return s.type == "1" ? 1083 : (is_rbbs(s) ? 128 : 180); }
// Offset of the 16-bit minutes field inside the caller's record. For RBBS it is the last two bytes
// of the 128.
int bbs_minutes_offset(const BoardSpec& s) {
  return s.type == "1" ? 156 : (is_rbbs(s) ? 126 : 162);
}
// Where the caller's BBS record starts: record 2 of the RBBS user file.
int bbs_record_start(const BoardSpec& s) { return is_rbbs(s) ? 128 : 0; }

// Overwrites in place, so the image keeps its length as long as the bytes end inside it. Bytes
// reaching past the end would lengthen the image, and a start beyond the end throws
// std::out_of_range.
void poke(std::string& image, std::size_t at, const std::string& bytes) {
  image.replace(at, bytes.size(), bytes);
}

std::vector<std::string> pcboard_dat_lines(const std::string& root,
                                           const std::optional<std::string>& node,
                                           const std::string& line90 = "-1") {
  std::vector<std::string> lines(node ? 116 : 90, "");
  lines[29 - 1] = root + "\\PCB\\USERS";
  lines[41 - 1] = root + "\\PCB\\NODES";
  lines[90 - 1] = line90;
  if (node) lines[91 - 1] = *node;
  return lines;
}

std::vector<std::string> config_lines(const std::string& root, const BoardSpec& s) {
  return {root + "\\WORK", root + (is_rbbs(s) ? "\\BBS\\USERS" : "\\BBS\\USER.BBS"),
          root + "\\PCB\\PCBOARD.DAT", s.type};
}

std::string host(const std::string& root, const std::string& name) { return root + "/" + name; }

// Writes a complete board on which a run succeeds; tests then damage single files. The root must
// already exist, since create_directory makes one level only. Filler bytes differ from file to
// file, so a write at a wrong offset changes bytes the comparison knows.
void build_board(const std::string& root, const BoardSpec& s) {
  for (const char* d : {"WORK", "BBS", "PCB"}) std::filesystem::create_directory(host(root, d));
  // The DOS root goes only into the texts of the configuration and PCBOARD.DAT. The files
  // themselves are written under the host root, which is how a board can be reached as "C:".
  const std::string dos = s.dos_root.empty() ? root : s.dos_root;
  write_file(host(root, "MIRA.CFG"), crlf_lines(config_lines(dos, s)) + "notes after line 4\r\n");
  write_file(host(root, "PCB/PCBOARD.DAT"), crlf_lines(pcboard_dat_lines(dos, s.node, s.line90)));
  write_file(host(root, s.data_file), s.node_data);

  // The call the bridge handed over: JOHN DOE, users record 2, in
  // PCBOARD.SYS, the node data file, the drop file and the users record.
  std::string sys(128, 'S');
  poke(sys, 23, le16(2));
  poke(sys, 84, "JOHN DOE" + blanks(17));
  poke(sys, 52, le16(s.logon_minute));
  poke(sys, 78, le16(s.time_credit));
  poke(sys, 109, le16(s.minutes_remaining));
  write_file(host(root, "PCB/PCBOARD.SYS"), sys);

  // Three users; the caller is record 2.
  std::string users(3 * 400, '\xa5');
  // The record is assembled with offsets from its own start and then placed at byte 400, behind
  // record 1. Records 1 and 3 stay pure filler, so an update that lands one record off shows up.
  std::string caller(400, '\xa5');
  poke(caller, 0, "JOHN DOE" + blanks(17));
  // Padding first and cutting afterwards gives exactly 24 bytes for a text of any length, so the
  // city ends where the password field begins (25 + 24 = 49).
  poke(caller, 25, (s.city + blanks(24)).substr(0, 24));
  poke(caller, 49, (s.password + blanks(12)).substr(0, 12));
  // An older date than the one in the node data file, so that the expected change to 900129 is
  // visible.
  poke(caller, 87, "891231");
  poke(caller, 110, "\x17");   // page length 23
  poke(caller, 111, le16(7));  // files uploaded
  poke(caller, 113, le16(9));  // files downloaded
  poke(caller, 115, s.today);
  // PCBoard minutes used before the run. Cases that add the BBS record's minutes expect 10 + 7 =
  // 17; the Maximus 1.02 cases expect 10 again.
  poke(caller, 183, le16(10));
  poke(caller, 208, s.down);
  poke(caller, 216, s.up);
  poke(users, 400, caller);
  write_file(host(root, "PCB/USERS"), users);

  // 13 records of 53 bytes, enough for node 12, the highest one used.
  write_file(host(root, "PCB/NODES"), std::string(13 * 53, 'x'));

  // RBBS gets three records with the caller in the middle, so neighbours on both sides are
  // checked. The other types get a file of a single record.
  std::string bbs(static_cast<std::size_t>(bbs_record_size(s) * (is_rbbs(s) ? 3 : 1)), '\x5a');
  // The 7 minutes stored here are the 7 in the expected 10 + 7 and are themselves overwritten with
  // the minutes of this call.
  poke(bbs, static_cast<std::size_t>(bbs_record_start(s) + bbs_minutes_offset(s)), le16(7));
  if (is_rbbs(s)) {
    poke(bbs, static_cast<std::size_t>(bbs_record_start(s)), "JOHN DOE" + std::string(23, ' '));
    std::vector<std::string> dorinfo(12, "x");
    dorinfo[6] = "JOHN";
    dorinfo[7] = "DOE";
    write_file(host(root, "BBS/DORINFO" + s.node.value_or("") + ".DEF"), crlf_lines(dorinfo));
  } else {
    poke(bbs, 0, "John Doe"s + '\0');  // a C string, as the BBS writes it
    write_file(host(root, "BBS/USER.BBS"), std::string(2 * 1024, 'u'));
  }
  write_file(host(root, s.bbs_file), bbs);
  for (const std::string& name : s.bystanders) write_file(host(root, name), "untouched");
}

// Maps each regular file's path, relative to the root, to its whole contents. Comparing two of
// these maps finds changed, added and deleted files alike; a directory that is merely empty does
// not appear.
Files snapshot(const std::string& root) {
  Files files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file())
      files[std::filesystem::relative(e.path(), root).string()] = read_file(e.path().string());
  return files;
}

// The node status record of a free node.
void expect_node_freed(Files& files, long record, const std::string& text) {
  // Records count from 1, so node 5 starts at 4 * 53 = 212. Two blanks, the node text padded to
  // two characters and 49 blanks make up the 53 bytes, which leaves nothing of the old record.
  poke(files["PCB/NODES"], static_cast<std::size_t>((record - 1) * 53),
       "  " + (text + "  ").substr(0, 2) + blanks(49));
}

// Changes ASCII letters only and does not depend on the locale.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

const std::string kParsing = "Parsing PCBOARD.DAT...\n";
const std::string kSuccess = "MIRABACK v1.3 has updated the USER file\n";
// Expected both when there are no arguments and, after the parsing line, when a needed setting is
// empty.
const std::string kUsage = std::string(79, '_') +
                           "\nCommandline paramater ERROR or ERROR in config file!\n"
                           "Usage:\n MIRABACK -c[Loc/name config file]\n\nExample:\n"
                           "   MIRABACK -cC:\\PCB\\BENDMI1.CFG\n\n";

// One expected change. The offset counts from the start of the caller's record, not of the file;
// the test adds bbs_record_start, so RBBS offset 31 is byte 159 of the file.
struct Poke {
  int offset;
  std::string bytes;
};

// A board, the clock, and what must differ afterwards. The node record and its text are separate
// because they need not agree: without a node the record is 1 and the text blank, and node 0 also
// uses record 1.
struct UpdateCase {
  const char* name;
  BoardSpec board;
  const char* now;  // the clock during the run
  long node_record;
  const char* node_text;
  std::vector<Poke> bbs;  // changes to the caller's BBS record
  int minutes_after;      // PCBoard minutes used afterwards (10 before)
  bool through_drive_c = false;
};

// Takes a snapshot of the board before the run, applies the expected changes to it and compares it
// with the board after the run. Bytes that no change names must therefore be identical.
TEST(Miraback, UpdatesTheCallersRecords) {
  const UpdateCase kCases[] = {
      {.name = "OPUS, node 5",
       .board = {.type = "1", .bbs_file = "BBS/LASTUS05.DAT"},
       .now = "1990-01-29 10:30:00",
       .node_record = 5,
       .node_text = " 5",
       .bbs = {{36, kCity36},
               {72, kPassword16},
               {156, le16(630 - 600 - 5)},  // less the time credit
               {160, le32(4)},              // 3584 bytes uploaded: 3.5 KB to the even 4
               {164, le32(2)},              // 2560 downloaded: 2.5 to 2
               {168, le16(2)},              // 1536 today: 1.5 to 2
               {173, "\x17"}},
       .minutes_after = 10 + 7},
      {.name = "OPUS, PCBOARD.DAT ends before line 91, past midnight, empty texts",
       .board = {.type = "1",
                 .node = std::nullopt,
                 .bbs_file = "BBS/LASTUSER.DAT",
                 .data_file = "WORK/DALVIG.DTA",
                 .logon_minute = 1430,
                 .time_credit = 0,
                 .city = "",
                 .password = "   "},
       .now = "1990-01-30 00:05:00",
       .node_record = 1,
       .node_text = "  ",
       .bbs = {{36, nuls(25) + blanks(11)},
               {72, nuls(16)},
               {156, le16(-1425)},
               {160, le32(4)},
               {164, le32(2)},
               {168, le16(2)},
               {173, "\x17"}},
       .minutes_after = 17},
      {.name = "OPUS, counters held at the int16 and int32 limits",
       .board = {.type = "1",
                 .bbs_file = "BBS/LASTUS05.DAT",
                 .today = kMbf40000Kb,
                 .down = kMbfMinus2Pow42,
                 .up = kMbf2Pow42},
       .now = "1990-01-29 10:30:00",
       .node_record = 5,
       .node_text = " 5",
       .bbs = {{36, kCity36},
               {72, kPassword16},
               {156, le16(25)},
               {160, le32(2147483647)},
               {164, le32(-2147483648LL)},
               {168, le16(32767)},
               {173, "\x17"}},
       .minutes_after = 17},
      {.name = "OPUS through drive C, lower-case switches, the later one counts",
       .board = {.type = "1", .bbs_file = "BBS/LASTUS05.DAT", .dos_root = "C:"},
       .now = "1990-01-29 10:30:00",
       .node_record = 5,
       .node_text = " 5",
       .bbs = {{36, kCity36},
               {72, kPassword16},
               {156, le16(25)},
               {160, le32(4)},
               {164, le32(2)},
               {168, le16(2)},
               {173, "\x17"}},
       .minutes_after = 17,
       .through_drive_c = true},
      {.name = "Maximus 1.00, node 12: minutes remaining, no time credit",
       .board = {.type = "2",
                 .node = "12",
                 .bbs_file = "BBS/LASTUS12.BBS",
                 .data_file = "WORK/DALVIG12.DTA"},
       .now = "1990-01-29 10:30:00",
       .node_record = 12,
       .node_text = "12",
       .bbs = {{36, kCity36},
               {110, le16(42)},
               {112, kPassword16},
               {162, le16(630 - 600)},
               {166, le16(4)},
               {168, le16(2)},
               {170, le16(2)},
               {175, "\x17"}},
       .minutes_after = 17},
      {.name = "Maximus 1.02, single node 0: PCBoard minutes stay",
       .board = {.type = "3",
                 .node = "0",
                 .line90 = " 0",
                 .bbs_file = "BBS/LASTUSER.BBS",
                 .data_file = "WORK/DALVIG0.DTA"},
       .now = "1990-01-29 10:30:00",
       .node_record = 1,
       .node_text = " 0",
       .bbs = {{36, kCity36},
               {112, kPassword16},
               {162, le16(30)},
               {166, le16(4)},
               {168, le16(2)},
               {170, le16(2)},
               {175, "\x17"}},
       .minutes_after = 10},
      {.name = "Maximus 1.02, single node 1 writes LASTUSER, as the bridge reads it",
       .board = {.type = "3",
                 .node = "1",
                 .line90 = " 0",
                 .bbs_file = "BBS/LASTUSER.BBS",
                 .data_file = "WORK/DALVIG1.DTA",
                 .bystanders = {"BBS/LASTUS01.BBS"}},
       .now = "1990-01-29 10:30:00",
       .node_record = 1,
       .node_text = " 1",
       .bbs = {{36, kCity36},
               {112, kPassword16},
               {162, le16(30)},
               {166, le16(4)},
               {168, le16(2)},
               {170, le16(2)},
               {175, "\x17"}},
       .minutes_after = 10},
      {.name = "Maximus 1.02, unsigned counters held at 0 and 65535",
       .board = {.type = "3",
                 .node = "7",
                 .bbs_file = "BBS/LASTUS07.BBS",
                 .data_file = "WORK/DALVIG7.DTA",
                 .today = kMbf40000Kb,
                 .down = kMbfMinus40000Kb,
                 .up = kMbf2Pow42},
       .now = "1990-01-29 10:30:00",
       .node_record = 7,
       .node_text = " 7",
       .bbs = {{36, kCity36},
               {112, kPassword16},
               {162, le16(30)},
               {166, le16(65535)},
               {168, le16(0)},
               {170, le16(40000)},
               {175, "\x17"}},
       .minutes_after = 10},
      {.name = "RBBS, node 3, past midnight: bytes as singles, upper-case texts",
       .board = {.type = "4",
                 .node = "3",
                 .bbs_file = "BBS/USERS",
                 .data_file = "WORK/DALVIG3.DTA",
                 .logon_minute = 1430,
                 .time_credit = 3,
                 .city = "ROME"},
       .now = "1990-01-30 00:05:00",
       .node_record = 3,
       .node_text = " 3",
       .bbs = {{31, "ABC DEF GHI" + blanks(4)},
               {62, "ROME" + blanks(20)},
               {93, kSingle1536},  // offset 89, files today, stays
               {97, kSingle2560},
               {101, kSingle3584},
               {122, le16(9)},
               {124, le16(7)},
               {126, le16(5 - 1430 - 3)}},
       .minutes_after = 17},
  };
  for (const UpdateCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    build_board(dir.path(), c.board);
    // Must come before the run: it supplies the old contents of the files that the expected
    // changes are laid over.
    Files expected = snapshot(dir.path());
    const int start = bbs_record_start(c.board);
    for (const Poke& p : c.bbs)
      poke(expected[c.board.bbs_file], static_cast<std::size_t>(start + p.offset), p.bytes);
    // The date comes from the node data file (012990) and not from the clock: the cases running on
    // 1990-01-30 expect 900129 as well.
    poke(expected["PCB/USERS"], 400 + 87, "900129");
    poke(expected["PCB/USERS"], 400 + 183, le16(c.minutes_after));
    expect_node_freed(expected, c.node_record, c.node_text);

    ProcessOptions options;
    // Fixes the program's clock, without which the minutes used would change from run to run.
    options.env["MIRA_FAKE_NOW"] = c.now;
    std::vector<std::string> args{"-c" + dir.path() + "\\MIRA.CFG"};
    // DOS drive C is mapped to the temporary directory. The first switch names a file that does
    // not exist, so the run succeeds only if the second one wins, and "Mira.cfg" must find
    // MIRA.CFG despite its case.
    if (c.through_drive_c) {
      options.env["MIRA_DRIVE_C"] = dir.path();
      args = {"-cc:\\none.cfg", "-cc:\\Mira.cfg"};
    }
    const ProcessResult r = run_process(program_path("miraback"), args, options);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(kParsing + kSuccess, r.out);
    const Files after = snapshot(dir.path());
    EXPECT_EQ(expected, after);
  }
}

// One run that stops early. change damages a board that is otherwise whole, and may be left empty.
// node_freed tells whether the run got far enough to free the node; if not, no file at all may
// differ.
struct MessageCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the board's root
  std::function<void(const std::string& root)> change;
  std::string out;  // "@" the root, "^" the root upper-cased
  bool node_freed = false;
  std::map<std::string, std::string> env;  // "@" stands for the root
  std::string cwd;                         // under the root
};

// Replaces one mark at a time and searches again from the start, so the root itself must contain
// neither mark or the loop would find it again without end.
std::string fill_in(std::string text, const std::string& root) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, root);
  for (std::size_t at; (at = text.find('^')) != std::string::npos;)
    text.replace(at, 1, upper(root));
  return text;
}

// A path that does not exist is no error here, so a mistyped name removes nothing silently.
void remove_file(const std::string& path) { std::filesystem::remove(path); }

void set_config_line(const std::string& root, int n, const std::string& value) {
  BoardSpec s;
  std::vector<std::string> lines = config_lines(root, s);
  lines[static_cast<std::size_t>(n - 1)] = value;
  write_file(host(root, "MIRA.CFG"), crlf_lines(lines));
}

// Starts again from the full 116 lines for node 5, so only boards on that node should use it.
void set_pcboard_dat_line(const std::string& root, int n, const std::string& value) {
  std::vector<std::string> lines = pcboard_dat_lines(root, "5");
  lines[static_cast<std::size_t>(n - 1)] = value;
  write_file(host(root, "PCB/PCBOARD.DAT"), crlf_lines(lines));
}

// After a call the bridge did not hand over (the caller went back to the BBS
// with ".ret", or the bridge failed), PCBOARD.SYS and the node data file
// still describe the call before: nothing but the node's freeing is written.
TEST(Miraback, WritesBackOnlyTheCallTheBridgeHandedOver) {
  struct Case {
    const char* name;
    BoardSpec board;
    std::function<void(const std::string& root)> change;
    std::string why;  // "@" the root
  };
  // Returns a change that overwrites the name at the start of a drop file. The inner lambda
  // captures by copy because it runs long after the argument strings are gone. An empty name
  // writes a lone NUL over the first letter, which makes the C string empty although "ohn Doe"
  // still follows.
  const auto set_lastus_name = [](const std::string& file, const std::string& name) {
    return [=](const std::string& root) {
      std::string lastus = read_file(host(root, file));
      poke(lastus, 0, name + '\0');
      write_file(host(root, file), lastus);
    };
  };
  // Each case breaks one link between PCBOARD.SYS and the other files. Where PCBOARD.SYS names
  // nobody the drop file is emptied too, so that two equal empty names are shown not to count as a
  // match.
  const Case kCases[] = {
      {.name = "the drop file names the BBS's next caller",
       .board = {.type = "1", .bbs_file = "BBS/LASTUS05.DAT"},
       .change = set_lastus_name("BBS/LASTUS05.DAT", "Ann Smith"),
       .why = "PCBOARD.SYS is for JOHN DOE, @\\BBS\\lastus05.dat for ANN SMITH."},
      {.name = "PCBOARD.SYS and the node data file are of different calls",
       .board = {.type = "3", .bbs_file = "BBS/LASTUS05.BBS", .node_data = "3\r\n012990\r\n"},
       .why = "PCBOARD.SYS is for users record 2, the node data file for record 3."},
      {.name = "the users record holds another user",
       .board = {.type = "2", .bbs_file = "BBS/LASTUS05.BBS"},
       .change =
           [](const std::string& root) {
             std::string users = read_file(host(root, "PCB/USERS"));
             // Nine bytes replace "JOHN DOE" and one of its padding blanks, so the rest of the
             // 25-byte name field stays blank.
             poke(users, 400, "ANN SMITH");
             write_file(host(root, "PCB/USERS"), users);
           },
       .why = "Users record 2 holds ANN SMITH, PCBOARD.SYS is for JOHN DOE."},
      {.name = "PCBOARD.SYS names nobody, nor does the drop file",
       .board = {.type = "3", .bbs_file = "BBS/LASTUS05.BBS"},
       .change =
           [&](const std::string& root) {
             std::string sys = read_file(host(root, "PCB/PCBOARD.SYS"));
             poke(sys, 84, blanks(25));
             write_file(host(root, "PCB/PCBOARD.SYS"), sys);
             set_lastus_name("BBS/LASTUS05.BBS", "")(root);
           },
       .why = "PCBOARD.SYS names no caller."},
      {.name = "RBBS: the door-information file names another caller",
       .board =
           {.type = "4", .node = "3", .bbs_file = "BBS/USERS", .data_file = "WORK/DALVIG3.DTA"},
       .change =
           [](const std::string& root) {
             std::vector<std::string> dorinfo(12, "x");
             dorinfo[6] = "Ann";
             dorinfo[7] = "Smith";
             write_file(host(root, "BBS/DORINFO3.DEF"), crlf_lines(dorinfo));
           },
       .why = "PCBOARD.SYS is for JOHN DOE, @\\BBS\\dorinfo3.def for ANN SMITH."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    build_board(dir.path(), c.board);
    if (c.change) c.change(dir.path());
    // Taken after the change, so the altered files too must come through the run as they are.
    Files expected = snapshot(dir.path());
    const long node = static_cast<long>(std::stoi(c.board.node.value_or("0")));
    // Puts a blank before the node and keeps two characters, which is right for one-digit nodes
    // such as the 3 and 5 used here; "12" would become " 1".
    expect_node_freed(expected, node, (" " + c.board.node.value_or("")).substr(0, 2));
    ProcessOptions options;
    options.env["MIRA_FAKE_NOW"] = "1990-01-29 10:30:00";
    const ProcessResult r =
        run_process(program_path("miraback"), {"-c" + dir.path() + "\\MIRA.CFG"}, options);
    // The reason takes the place of the success line, and the parsing line still comes first.
    EXPECT_EQ(kParsing + fill_in(c.why, dir.path()) +
                  "\nNot the call the bridge handed over: only the node was freed.\n",
              r.out);
    EXPECT_EQ(expected, snapshot(dir.path()));
  }
}

// Runs that end early: the message, and nothing written beyond the node
// status record (nor a LASTUS file created).
TEST(Miraback, EndsWithItsMessages) {
  const std::string kArgs = "-c@\\MIRA.CFG";
  // With the drop file gone, a run that creates it shows up as an extra file in the final
  // comparison.
  const auto no_lastus = [](const std::string& root) {
    remove_file(host(root, "BBS/LASTUS05.DAT"));
  };
  // The order follows the run. Up to the missing PCBOARD.SYS nothing is written; from the missing
  // LASTUS file on, the node is freed although the update fails. Error 53 goes with a missing
  // file, 62 with a file that runs out of lines, 63 with a record number outside the file and 6
  // with a 16-bit overflow.
  const MessageCase kCases[] = {
      {.name = "no arguments", .args = {}, .out = kUsage},
      {.name = "words but no -C (/C is no switch here)",
       .args = {"/c@\\MIRA.CFG", "mid"},
       .out = "\a\aThe Config File you specified, namely  does not exist.\n"},
      {.name = "configuration file missing",
       .args = {"-c@\\none.cfg"},
       .out = "\a\aThe Config File you specified, namely ^\\NONE.CFG does not exist.\n"},
      {.name = "configuration file of three lines",
       .args = {kArgs},
       .change =
           [](const std::string& root) {
             // The fourth line is read before the parsing message is printed, so that message is
             // absent here, unlike in the case of the short PCBOARD.DAT.
             write_file(host(root, "MIRA.CFG"), crlf_lines({root + "\\WORK", "B", "C"}));
           },
       .out = "An Error occurred:  62 \n"},
      {.name = "PCBOARD.DAT missing",
       .args = {kArgs},
       .change = [](const std::string& root) { remove_file(host(root, "PCB/PCBOARD.DAT")); },
       .out = "\a\aThe PCB DATAFILE you specified, namely @\\PCB\\PCBOARD.DAT does not exist.\n"},
      {.name = "BBS file missing",
       .args = {kArgs},
       .change = [](const std::string& root) { remove_file(host(root, "BBS/USER.BBS")); },
       .out =
           "\a\aThe main BBS User file you specified, namely @\\BBS\\USER.BBS does not exist.\n"},
      {.name = "PCBOARD.DAT of 25 lines",
       .args = {kArgs},
       .change =
           [](const std::string& root) {
             write_file(host(root, "PCB/PCBOARD.DAT"), crlf_lines(std::vector<std::string>(25)));
           },
       .out = kParsing + "An Error occurred:  62 \n"},
      {.name = "no users file in PCBOARD.DAT",
       .args = {kArgs},
       .change = [](const std::string& root) { set_pcboard_dat_line(root, 29, ""); },
       .out = kParsing + kUsage},
      {.name = "empty BBS type code",
       .args = {kArgs},
       .change = [](const std::string& root) { set_config_line(root, 4, ""); },
       .out = kParsing + kUsage},
      {.name = "PCBOARD.SYS missing",
       .args = {kArgs},
       .change = [](const std::string& root) { remove_file(host(root, "PCB/PCBOARD.SYS")); },
       .out = kParsing + "\a\a\aFile '@\\PCB\\PCBOARD.SYS' doesn't exist.\n\n"},
      {.name = "PCBOARD.DAT path without a directory: PCBOARD.SYS at the drive's root",
       .args = {"-cd:\\mira.cfg"},
       .change =
           [](const std::string& root) {
             // PCBOARD.SYS does exist beside pcboard.dat in the current directory PCB, so looking
             // there would find it. The expected message shows the path built from an empty
             // directory part instead.
             write_file(host(root, "MIRA.CFG"),
                        crlf_lines({"D:\\WORK", "D:\\BBS\\USER.BBS", "pcboard.dat", "1"}));
           },
       .out = kParsing + "\a\a\aFile '\\PCBOARD.SYS' doesn't exist.\n\n",
       .env = {{"MIRA_DEFAULT_DRIVE", "C"}, {"MIRA_DRIVE_C", "@/WORK"}, {"MIRA_DRIVE_D", "@"}},
       .cwd = "PCB"},
      {.name = "LASTUS file missing: not created, nothing written",
       .args = {kArgs},
       .change = no_lastus,
       .out = kParsing + "An Error occurred:  53 \n",
       .node_freed = true},
      {.name = "node data file missing",
       .args = {kArgs},
       .change = [](const std::string& root) { remove_file(host(root, "WORK/DALVIG5.DTA")); },
       .out = kParsing + "An Error occurred:  53 \n",
       .node_freed = true},
      {.name = "node data file of one line",
       .args = {kArgs},
       .change =
           [](const std::string& root) { write_file(host(root, "WORK/DALVIG5.DTA"), "2\r\n"); },
       .out = kParsing + "An Error occurred:  62 \n",
       .node_freed = true},
      {.name = "caller's record number 0",
       .args = {kArgs},
       .change =
           [&](const std::string& root) {
             // Removing the drop file as well proves the order: 63 and not 53 means the record
             // number is checked before that file is missed. It also comes before the comparison
             // with PCBOARD.SYS, which says 2.
             no_lastus(root);
             write_file(host(root, "WORK/DALVIG5.DTA"), "0\r\n012990\r\n");
           },
       .out = kParsing + "An Error occurred:  63 \n",
       .node_freed = true},
      {.name = "caller's record beyond the end of the users file",
       .args = {kArgs},
       .change =
           [&](const std::string& root) {
             no_lastus(root);
             // The number is taken from between the leading blank and the comma: 4, one more than
             // the three records in the users file.
             write_file(host(root, "WORK/DALVIG5.DTA"), " 4,x\r\n012990\r\n");
           },
       .out = kParsing + "An Error occurred:  63 \n",
       .node_freed = true},
      {.name = "caller's record beyond the end of the RBBS user file",
       .args = {kArgs},
       .change =
           [](const std::string& root) {
             set_config_line(root, 4, "4");
             // 128 bytes are a single RBBS record, while the caller's is record 2.
             write_file(host(root, "BBS/USER.BBS"), std::string(128, 'r'));
           },
       .out = kParsing + "An Error occurred:  63 \n",
       .node_freed = true},
      {.name = "users file missing: not created",
       .args = {kArgs},
       .change = [](const std::string& root) { remove_file(host(root, "PCB/USERS")); },
       .out = kParsing + "An Error occurred:  53 \n",
       .node_freed = true},
      {.name = "minutes beyond 16 bits",
       .args = {kArgs},
       .change =
           [](const std::string& root) {
             std::string sys = read_file(host(root, "PCB/PCBOARD.SYS"));
             // A logon minute of -32768 makes the difference 630 + 32768 = 33398, above the 16-bit
             // maximum of 32767.
             poke(sys, 52, le16(-32768));
             write_file(host(root, "PCB/PCBOARD.SYS"), sys);
           },
       .out = kParsing + "An Error occurred:  6 \n",
       .node_freed = true},
      {.name = "unknown BBS type code: nothing updated, yet success",
       .args = {kArgs},
       .change = [](const std::string& root) { set_config_line(root, 4, "7"); },
       .out = kParsing + kSuccess,
       .node_freed = true},
  };
  for (const MessageCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    build_board(dir.path(), BoardSpec{.bbs_file = "BBS/LASTUS05.DAT"});
    if (c.change) c.change(dir.path());
    Files expected = snapshot(dir.path());
    // The board is the default one on node 5 throughout, so the record and text can be fixed.
    if (c.node_freed) expect_node_freed(expected, 5, " 5");

    ProcessOptions options;
    options.env["MIRA_FAKE_NOW"] = "1990-01-29 10:30:00";
    // Applied after the clock is set, so a case could replace that too. The values need fill_in
    // because drive mappings contain the root.
    for (const auto& [k, v] : c.env) options.env[k] = fill_in(v, dir.path());
    if (!c.cwd.empty()) options.cwd = host(dir.path(), c.cwd);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(fill_in(a, dir.path()));
    const ProcessResult r = run_process(program_path("miraback"), args, options);
    // Failed runs are expected to exit with 0 too; only the output tells them apart.
    EXPECT_EQ(0, r.exit_code);
    // The line after a missing file's message, and the one before an
    // error's, name the file and the cause.
    std::string shown = without_cause_line(r.out, "An Error occurred:");
    // 17 is the length of the searched text with its newline, so the cut falls right after that
    // line. The PCBOARD.SYS message says "doesn't exist" and is not matched, which leaves it
    // compared in full.
    if (shown.find(" does not exist.\n") != std::string::npos)
      shown = shown.substr(0, shown.find(" does not exist.\n") + 17);
    EXPECT_EQ(fill_in(c.out, dir.path()), shown);
    EXPECT_EQ(expected, snapshot(dir.path()));
  }
}

}  // namespace
}  // namespace mira::testing
