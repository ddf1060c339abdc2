/*
 * Turns three text tables into the files of a sample board and returns them as pairs of path and
 * bytes, without writing to disk. parse_sample_data comes first: it splits the tables into rows,
 * checks names, ranges and references between tables, and throws SampleError at the first fault.
 * build_sample_board then lays the checked data out for one BBS type, and its helpers index,
 * narrow and convert without checking again. Data put together by hand must therefore keep the
 * same rules. The helpers share no changing state, so one SampleData can serve several boards.
 */
#include "tools/sample_board.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "common/bytes.h"
#include "common/node_names.h"
#include "common/node_status.h"
#include "common/pcboard_dat.h"
#include "common/text.h"
#include "tools/dump_layouts.h"
#include "tools/text_escape.h"

namespace mira {
namespace {

constexpr SampleBoard kBoards[] = {
    {BbsType::kOpus110, "opus110", "OPUS 1.10", "1", "USER.DAT"},
    {BbsType::kMax100, "max100", "Maximus 1.00", "2", "USER.BBS"},
    {BbsType::kMax102, "max102", "Maximus 1.02", "3", "USER.BBS"},
    {BbsType::kRbbs172, "rbbs172", "RBBS 17.2", "4", "USERS"},
};

// ---- reading the tables ----

struct Row {
  // Counted from 1 with skipped lines included, so that an error message gives the line an editor
  // shows.
  int line = 0;
  std::vector<std::string> cells;
};

// Names the place being read, for error messages. It holds bare pointers, so the row must outlive
// it; parse_sample_data keeps its parsed rows in a local vector until the loop is done.
struct TableReader {
  const char* file;
  const Row* row;
};

// Does not return, so the code after a failed check can rely on what was checked. A message reads
// like "nodes.txt:4: node 2 is listed twice".
[[noreturn]] void fail(const TableReader& t, const std::string& what) {
  throw SampleError{std::string(t.file) + ":" + std::to_string(t.row->line) + ": " + what};
}

std::string trim_cell(std::string_view s) {
  // The two ends close in on the text, and b < e stops both loops, so a cell of nothing but blanks
  // gives an empty string.
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// The rows of a "|"-separated table; blank lines and "#" comments skipped.
std::vector<Row> parse_rows(std::string_view text, const char* file, std::size_t columns) {
  std::vector<Row> rows;
  int line = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // A last line without a newline ends where the text ends; pos then becomes size + 1 and the
    // loop stops. A newline at the very end adds no further line.
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(pos, end - pos);
    pos = end + 1;
    ++line;
    // The files are read in binary, so a CR LF line end leaves its CR here. trim_cell would not
    // remove it, and it would stick to the last cell.
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    const std::string trimmed = trim_cell(l);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    Row row;
    row.line = line;
    std::size_t start = 0;
    // Gives one cell more than there are bars: "a|b|" yields "a", "b" and "". Empty cells are kept
    // so that the column count stays exact; whether a cell may be empty is for text() and number()
    // to decide.
    for (;;) {
      const std::size_t bar = l.find('|', start);
      row.cells.push_back(trim_cell(
          l.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    if (row.cells.size() != columns) {
      const TableReader t{file, &row};
      fail(t, "expected " + std::to_string(columns) + " fields separated by '|', found " +
                  std::to_string(row.cells.size()));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Accepts an optional minus and one to nine digits filling the whole cell, so "12x", "+5" and a
// lone "-" are refused. Nine digits keep v below 1,000,000,000, which fits even a 32-bit long, so
// the sum cannot overflow. For "-32" the loop starts at the 3, v runs 3, 32, and the sign then
// makes it -32; lo and hi themselves are allowed.
int number(const TableReader& t, std::size_t cell, const char* name, int lo, int hi) {
  const std::string& s = t.row->cells[cell];
  long v = 0;
  std::size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) i = 1;
  bool ok = i < s.size() && s.size() - i <= 9;
  for (; ok && i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') ok = false;
    v = v * 10 + (s[i] - '0');
  }
  if (negative) v = -v;
  if (!ok || v < lo || v > hi)
    fail(t, std::string(name) + " must be a whole number from " + std::to_string(lo) + " to " +
                std::to_string(hi) + ", not '" + s + "'");
  return static_cast<int>(v);
}

// Converts before measuring, so max counts bytes in code page 437, as the record fields do: an "é"
// takes two bytes in UTF-8 but counts as one here. The messages quote the cell as it stands in the
// table.
std::string text(const TableReader& t, std::size_t cell, const char* name, std::size_t max,
                 bool required) {
  const std::string& s = t.row->cells[cell];
  std::string out;
  if (!utf8_to_cp437(s, out))
    fail(t, std::string(name) + " '" + s + "' has a character that code page 437 lacks");
  if (required && out.empty()) fail(t, std::string(name) + " is empty");
  if (out.size() > max)
    fail(t,
         std::string(name) + " '" + s + "' is longer than " + std::to_string(max) + " characters");
  // The cast matters where char is signed: a code page 437 letter above 127 would be negative
  // there and pass for a control code.
  for (const char c : out)
    if (static_cast<unsigned char>(c) < 32) fail(t, std::string(name) + " holds a control code");
  return out;
}

std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SampleError{path + ": cannot be read"};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- writing the records ----

std::int16_t as16(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// Matches the name exactly; level names are unique, so at most one fits. The result refers into d,
// which must outlive it.
const SampleLevel& level_of(const SampleData& d, const SampleUser& u) {
  for (const SampleLevel& l : d.levels)
    if (l.name == u.level) return l;
  return d.levels.front();  // parse_sample_data has checked every level
}

// OPUS and Maximus keep C strings: the text, then zero bytes.
void put_c_string(std::uint8_t* rec, Field f, std::string_view s) { put_text_filled(rec, f, s, 0); }

// The narrowing casts rely on the bounds set in parse_sample_data: counts up to 32767 fit a signed
// 16-bit field, and OPUS privileges and page lengths up to 255 fit a byte.
BbsRecord user_record(BbsType type, const SampleData& d, const SampleUser& u) {
  const SampleLevel& level = level_of(d, u);
  BbsRecord r = make_bbs_record(bbs_user_record_size(type));
  std::uint8_t* p = r.bytes.data();
  switch (type) {
    case BbsType::kOpus110:
      put_c_string(p, kOpusName, u.name);
      put_c_string(p, kOpusCity, u.city);
      put_c_string(p, kOpusPassword, u.password);
      put_c_string(p, kOpusPhone, u.phone);
      put_i16(p, kOpusCalls, as16(u.calls));
      put_u8(p, kOpusPrivilege, static_cast<std::uint8_t>(level.opus));
      put_i16(p, kOpusMinutesUsed, as16(u.minutes));
      put_i32(p, kOpusKbUploaded, u.kb_up);
      put_i32(p, kOpusKbDownloaded, u.kb_down);
      put_i16(p, kOpusKbToday, as16(u.kb_today));
      put_u8(p, kOpusPageLength, static_cast<std::uint8_t>(u.page));
      break;
    case BbsType::kMax100:
    case BbsType::kMax102:
      put_c_string(p, kMaxName, u.name);
      put_c_string(p, kMaxCity, u.city);
      put_c_string(p, kMaxPhone, u.phone);
      put_c_string(p, kMaxPassword, u.password);
      put_i16(p, kMaxCalls, as16(u.calls));
      put_i16(p, kMaxPrivilege, as16(level.max));
      put_i16(p, kMaxMinutesUsed, as16(u.minutes));
      // These totals have 16 bits here against 32 in the OPUS record; the tables' limit of 32767
      // keeps them from wrapping.
      put_i16(p, kMaxKbUploaded, as16(u.kb_up));
      put_i16(p, kMaxKbDownloaded, as16(u.kb_down));
      put_i16(p, kMaxKbToday, as16(u.kb_today));
      put_u8(p, kMaxPageLength, static_cast<std::uint8_t>(u.page));
      break;
    case BbsType::kRbbs172:
      // RBBS keeps upper-case text filled with blanks, and byte counts.
      put_text(p, kRbbsName, upper_ascii(u.name));
      put_text(p, kRbbsPassword, upper_ascii(u.password));
      put_i16(p, kRbbsSecurity, as16(level.rbbs));
      put_i16(p, kRbbsCalls, as16(u.calls));
      put_u8(p, kRbbsPageLength, static_cast<std::uint8_t>(u.page));
      put_text(p, kRbbsCity, upper_ascii(u.city));
      put_text(p, kRbbsCommentChars, "");
      put_single(p, kRbbsFilesToday, 0.0f);
      // The tables hold kilobytes, so 40 becomes 40960. Even the largest, 32767 * 1024 = 33553408,
      // is exact in a float, because the factor 1024 changes only the exponent.
      put_single(p, kRbbsBytesToday, static_cast<float>(u.kb_today) * 1024.0f);
      put_single(p, kRbbsBytesDownloaded, static_cast<float>(u.kb_down) * 1024.0f);
      put_single(p, kRbbsBytesUploaded, static_cast<float>(u.kb_up) * 1024.0f);
      // The digits become three binary bytes: "920315" is stored as 92, 3, 15. std::stoi throws on
      // text that is no number, so the date check in parse_sample_data has to come before this.
      p[kRbbsDate.offset] = static_cast<std::uint8_t>(std::stoi(u.date.substr(0, 2)));
      p[kRbbsDate.offset + 1] = static_cast<std::uint8_t>(std::stoi(u.date.substr(2, 2)));
      p[kRbbsDate.offset + 2] = static_cast<std::uint8_t>(std::stoi(u.date.substr(4, 2)));
      put_i16(p, kRbbsFilesDownloaded, as16(u.files_down));
      put_i16(p, kRbbsFilesUploaded, as16(u.files_up));
      put_i16(p, kRbbsMinutesUsed, as16(u.minutes));
      break;
    case BbsType::kNone:
      break;
  }
  return r;
}

// The last-user record a BBS writes for the caller of a node: the caller's
// user record with the line values of the call.
std::string lastus_record(BbsType type, const SampleData& d, const SampleNode& n) {
  // Record numbers start at 1, so user 1 is users[0]. parse_sample_data has already held n.user to
  // the number of users.
  const BbsRecord user = user_record(type, d, d.users[static_cast<std::size_t>(n.user - 1)]);
  std::string out;
  if (type == BbsType::kOpus110) {
    // The user record is copied to the front of a zeroed buffer, and the values of the call are
    // then set in it. kOpusLastusSize must be no smaller than the user record, or the copy would
    // run past the end.
    std::vector<std::uint8_t> r(kOpusLastusSize, 0);
    std::copy(user.bytes.begin(), user.bytes.end(), r.begin());
    // as16 keeps the low 16 bits: 38400 is stored with the bits of -27136, so a reader has to take
    // the field as unsigned.
    put_i16(r.data(), kOpusLastusSpeed, as16(n.speed));
    // This record counts ports from 0: COM1 is stored as 0, COM2 as 1.
    put_i16(r.data(), kOpusLastusPort, as16(n.port - 1));
    put_i16(r.data(), kOpusLastusTime, as16(n.left));
    out.assign(r.begin(), r.end());
  } else {
    // For Maximus the values of the call replace fields inside a copy of the user record, so the
    // size stays the same. RBBS must not reach this branch; build_sample_board sends it to dorinfo
    // instead.
    std::vector<std::uint8_t> r = user.bytes;
    put_i16(r.data(), kMaxTimeFigure, as16(n.left));
    put_i16(r.data(), kMaxLastusSpeed, as16(n.speed));
    out.assign(r.begin(), r.end());
  }
  return out;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  // The last line gets its CR LF too, and an empty list gives an empty file.
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Cuts at the first blank: "ANNA MARIA BERG" gives "ANNA" and "MARIA BERG". A one-word name leaves
// the second part empty, which dorinfo still writes as an empty line, so the lines after it keep
// their places.
std::pair<std::string, std::string> split_name(const std::string& name) {
  const std::size_t blank = name.find(' ');
  if (blank == std::string::npos) return {name, ""};
  return {name.substr(0, blank), trim_cell(name.substr(blank + 1))};
}

std::vector<std::string> dorinfo(const SampleData& d, const SampleNode& n) {
  const SampleUser& u = d.users[static_cast<std::size_t>(n.user - 1)];
  const auto [first, last] = split_name(upper_ascii(u.name));
  // The first row of users.txt stands for the sysop, so the order of that table matters.
  const auto [sysop_first, sysop_last] = split_name(upper_ascii(d.users.front().name));
  // A local call writes COM0 whatever port the node has, and its speed line reads "0 BAUD,N,8,1".
  const bool local = n.speed == 0;
  return {
      "MIRA SAMPLE BOARD",
      sysop_first,
      sysop_last,
      local ? "COM0" : "COM" + std::to_string(n.port),
      std::to_string(n.speed) + " BAUD,N,8,1",
      " 0",  // network type
      first,
      last,
      upper_ascii(u.city),
      "1",  // graphics: ANSI
      std::to_string(level_of(d, u).rbbs),
      std::to_string(n.left),
  };
}

// A number as PCBoard writes it into PCBOARD.DAT: a blank or a minus sign,
// then the digits; "-1" and " 0" are yes and no.
std::string dat_number(long v) { return (v < 0 ? "-" : " ") + std::to_string(v < 0 ? -v : v); }
std::string yes_no(bool yes) { return yes ? "-1" : " 0"; }

// The multi-node flag of line 90: on when the board has more than one node.
MultiNode multi_node(const SampleData& d) {
  return d.nodes.size() > 1 ? MultiNode::kNetwork : MultiNode::kSingleNode;
}

std::string node_dir(const SampleNode& n) { return "C:\\PCB\\NODE" + std::to_string(n.node); }

// PCBOARD.DAT lines 24 to 50: the board's directories and files, the
// node's own under dir.
void fill_dat_paths(std::vector<std::string>& line, const std::string& dir) {
  // The indexes are PCBOARD.DAT line numbers, so the vector needs at least 51 entries. The PWRD
  // and USERNET.DAT paths below must stay equal to those build_sample_board gives these files.
  line[24] = "C:\\PCB\\HELP\\";
  line[25] = "C:\\PCB\\SEC\\";
  line[26] = "C:\\PCB\\CHAT\\";
  line[27] = "C:\\PCB\\TEXT\\";
  line[kDatIndexPrefix] = "C:\\PCB\\";
  line[kDatUsersFile] = "C:\\PCB\\USERS";
  line[30] = dir + "\\CALLER";
  line[31] = "C:\\PCB\\CNAMES";
  line[kDatPwrdFile] = "C:\\PCB\\PWRD";
  line[33] = "C:\\PCB\\FSEC";
  line[34] = "C:\\PCB\\UPSEC";
  line[35] = "C:\\PCB\\TCAN";
  line[36] = "C:\\PCB\\GEN\\WELCOME";
  line[37] = "C:\\PCB\\GEN\\NEWUSER";
  line[38] = "C:\\PCB\\GEN\\CLOSED";
  line[39] = "C:\\PCB\\GEN\\WARNING";
  line[40] = "C:\\PCB\\GEN\\EXPIRED";
  line[kDatNodeStatusFile] = "C:\\PCB\\USERNET.DAT";
  line[42] = "C:\\PCB\\GEN\\CNFN";
  line[43] = "C:\\PCB\\GEN\\NEWASK";
  line[44] = "C:\\PCB\\GEN\\NEWASK.ANS";
  line[45] = "C:\\PCB\\PCBPROT.DAT";
  line[46] = "C:\\PCB\\DLOAD";
  line[47] = "C:\\PCB\\GEN\\LOGOFF";
  line[48] = "C:\\PCB\\GEN\\LOGOFF.ANS";
  line[49] = "C:\\PCB\\PCBML.DAT";
  line[50] = dir + "\\GROUP";
}

// PCBOARD.DAT of PCBoard 14.x for one node: 150 lines. The lines the
// programs read carry the board's real settings; the others hold the
// values a fresh PCBoard set-up would have.
std::vector<std::string> pcboard_dat(const SampleBoard& b, const SampleData& d,
                                     const SampleNode& n) {
  int sysop = 0, lowest = 255;
  for (const SampleLevel& l : d.levels) {
    sysop = std::max(sysop, pcboard_security(b.type, l));
    lowest = std::min(lowest, pcboard_security(b.type, l));
  }
  const std::string dir = node_dir(n);
  // One entry more than there are lines, so that an index is a line number; entry 0 is dropped at
  // the return. Entries left unset become empty lines, which keeps the later ones in place.
  std::vector<std::string> line(151);
  line[1] = "*** PCBoard Version 14.0 ***";
  line[2] = "SYSOP";
  line[3] = "CHANGEME";
  line[4] = yes_no(false);  // use the sysop's real name
  line[5] = yes_no(true);   // graphics for the sysop
  for (int i = 6; i <= 23; ++i) line[static_cast<std::size_t>(i)] = dat_number(sysop);
  fill_dat_paths(line, dir);
  line[51] = dat_number(60);  // seconds to wait for a carrier
  line[kDatSerialPort] = "COM" + std::to_string(n.port);
  // An unlocked node still gets a speed here, and the next line tells the two cases apart: locked
  // 19200 gives " 19200" and "-1", locked 0 gives " 2400" and " 0".
  line[kDatLockedPortSpeed] = dat_number(n.locked > 0 ? n.locked : 2400);
  line[kDatPortSpeedLocked] = yes_no(n.locked > 0);
  line[55] = "AT&C1&D2E0Q0V1X4S0=0";
  line[56] = "ATH1M0";
  line[kDatCtsOff] = yes_no(false);  // CTS flow control stays on
  for (int i = 58; i <= 65; ++i) line[static_cast<std::size_t>(i)] = yes_no(false);
  line[63] = yes_no(true);  // answer on ring
  line[66] = "00:00";
  line[67] = "00:00";
  for (int i = 68; i <= 86; ++i) line[static_cast<std::size_t>(i)] = yes_no(false);
  line[86] = yes_no(true);    // enforce the daily time limit
  line[87] = dat_number(-1);  // show news
  line[88] = yes_no(false);
  line[89] = dat_number(5);                                   // keyboard time-out, minutes
  line[kDatMultiNode] = yes_no(!single_node(multi_node(d)));  // multi-node (network) operation
  line[kDatNodeNumber] = dat_number(n.node);
  line[92] = dat_number(20);  // network time-out, seconds
  line[93] = dat_number(10);  // chat delay
  line[94] = std::string("Mira Sample Board (") + b.title + ")";
  line[95] = "C:\\PCB\\PCBVIEW.BAT";
  line[96] = "ZIP";
  // Lines 97 to 106: function keys F1..F10, none set.
  line[kDatNewUserConferences] = "XX";  // new users join conferences 0 and 1
  line[108] = dat_number(1);
  line[109] = dat_number(99);
  line[110] = dat_number(7);
  line[111] = dat_number(0);
  line[kDatEventActive] = yes_no(false);
  line[kDatEventTime] = "04:00";
  line[114] = dat_number(5);
  line[115] = yes_no(false);
  line[kDatSlideEvent] = yes_no(false);
  line[117] = dat_number(4);
  line[118] = yes_no(false);
  line[119] = dat_number(1);
  line[120] = dat_number(500);
  // Lines 121 to 150: the level each command needs; every user may use them.
  for (int i = 121; i <= 150; ++i) line[static_cast<std::size_t>(i)] = dat_number(lowest);
  return std::vector<std::string>(line.begin() + 1, line.end());
}

std::vector<std::string> config(const SampleBoard& b, const SampleNode& n) {
  // The first four entries count by position, so nothing may be put in before them. The directory
  // in the second, C:\BBS, must be the one build_sample_board passes to drop_file_path.
  return {
      node_dir(n),
      std::string("C:\\BBS\\") + b.user_file,
      node_dir(n) + "\\PCBOARD.DAT",
      b.code,
      "",
      "Lines after the fourth are notes; the programs read lines 1 to 4 only:",
      "  1 work directory: activity log DALVIG<node>.LOG, node data file DALVIG<node>.DTA",
      "  2 the BBS's main user file; the BBS drop files lie in its directory",
      "  3 this node's PCBOARD.DAT; PCBOARD.SYS is written beside it",
      "  4 BBS type: 1 OPUS 1.10, 2 Maximus 1.00, 3 Maximus 1.02, 4 RBBS 17.2",
  };
}

std::string node_status(const SampleData& d) {
  int nodes = 0;
  // Takes the highest node number, not the number of nodes: nodes 1 and 4 give four records, so
  // that record i belongs to node i even where numbers are left out.
  for (const SampleNode& n : d.nodes) nodes = std::max(nodes, n.node);
  std::string out;
  for (int i = 1; i <= nodes; ++i) {
    NodeStatusRecord r;
    std::uint8_t* p = r.bytes.data();
    put_text(p, kNodeStatusText, "");  // free
    const std::string num = std::to_string(i);
    // Right-aligns the number in two characters: 3 becomes " 3".
    put_text(p, kNodeText, num.size() == 1 ? " " + num : num);
    put_text(p, kNodeName, "");
    put_text(p, kNodeCity, "");
    out.append(r.bytes.begin(), r.bytes.end());
  }
  return out;
}

}  // namespace

// PCBOARD.DAT and PWRD both take their security figures from here, which keeps them in step.
// kNone, which has no sample board, gives 0.
int pcboard_security(BbsType type, const SampleLevel& level) {
  switch (type) {
    case BbsType::kOpus110:
      return level.opus;
    case BbsType::kMax100:
    case BbsType::kMax102:
      return pcboard_security_of_max_privilege(level.max);
    case BbsType::kRbbs172:
      return level.rbbs;
    case BbsType::kNone:
      break;
  }
  return 0;
}

// The order of the tables is fixed: users name levels, and nodes number users, so each table is
// checked against the one before. An empty table is an error, which lets later code call front()
// on levels and users.
SampleData parse_sample_data(std::string_view levels_txt, std::string_view users_txt,
                             std::string_view nodes_txt) {
  SampleData d;
  const auto levels = parse_rows(levels_txt, "levels.txt", 6);
  for (const Row& row : levels) {
    const TableReader t{"levels.txt", &row};
    SampleLevel l;
    l.name = text(t, 0, "name", 25, true);
    for (const SampleLevel& other : d.levels)
      if (other.name == l.name) fail(t, "level '" + l.name + "' is defined twice");
    l.opus = number(t, 1, "opus", 0, 255);
    // The bounds keep the privilege plus kMaxPrivilegeToSecurity between 0 and 255, the range the
    // other two BBS columns have.
    l.max = number(t, 2, "max", -kMaxPrivilegeToSecurity, 255 - kMaxPrivilegeToSecurity);
    l.rbbs = number(t, 3, "rbbs", 0, 255);
    l.minutes = number(t, 4, "minutes", 1, 32767);
    l.kbytes = number(t, 5, "kbytes", 0, 32767);
    d.levels.push_back(l);
  }
  if (d.levels.empty()) throw SampleError{"levels.txt: no levels"};

  const auto users = parse_rows(users_txt, "users.txt", 14);
  std::unordered_set<std::string> user_names;  // upper case: a name's only one user
  user_names.reserve(users.size());
  for (const Row& row : users) {
    const TableReader t{"users.txt", &row};
    SampleUser u;
    // The narrowest field of any of the files decides: PCBoard's 25-character
    // name, 24-character city, 12-character password and 13-character phone.
    u.name = text(t, 0, "name", 25, true);
    // insert reports false for a name already present. Upper case makes "Anna Berg" and "ANNA
    // BERG" clash, as they would in the RBBS user file, which stores names in upper case.
    if (!user_names.insert(upper_ascii(u.name)).second)
      fail(t, "user '" + t.row->cells[0] + "' is listed twice");
    u.city = text(t, 1, "city", 24, false);
    u.password = text(t, 2, "password", 12, true);
    u.phone = text(t, 3, "phone", 13, false);
    u.level = text(t, 4, "level", 25, true);
    if (std::none_of(d.levels.begin(), d.levels.end(),
                     [&](const SampleLevel& l) { return l.name == u.level; }))
      fail(t, "level '" + u.level + "' is not in levels.txt");
    u.calls = number(t, 5, "calls", 0, 32767);
    u.kb_up = number(t, 6, "up", 0, 32767);
    u.kb_down = number(t, 7, "down", 0, 32767);
    u.kb_today = number(t, 8, "today", 0, 32767);
    u.minutes = number(t, 9, "minutes", 0, 1440);
    u.page = number(t, 10, "page", 0, 255);
    u.files_up = number(t, 11, "fup", 0, 32767);
    u.files_down = number(t, 12, "fdown", 0, 32767);
    u.date = t.row->cells[13];
    // iso_date serves only as a test here; the date is kept as its six digits, which user_record
    // later cuts into pairs.
    if (iso_date(u.date).empty()) fail(t, "date '" + u.date + "' is not a date yymmdd");
    d.users.push_back(u);
  }
  if (d.users.empty()) throw SampleError{"users.txt: no users"};

  const auto nodes = parse_rows(nodes_txt, "nodes.txt", 6);
  for (const Row& row : nodes) {
    const TableReader t{"nodes.txt", &row};
    SampleNode n;
    n.node = number(t, 0, "node", 1, 9);
    for (const SampleNode& other : d.nodes)
      if (other.node == n.node) fail(t, "node " + std::to_string(n.node) + " is listed twice");
    // The upper bound is the number of users just read, so with five users a 6 is refused and
    // users[n.user - 1] stays within the vector.
    n.user = number(t, 1, "user", 1, static_cast<int>(d.users.size()));
    n.speed = number(t, 2, "speed", 0, 65535);
    n.port = number(t, 3, "port", 1, 4);
    n.left = number(t, 4, "left", 0, 32767);
    // May go beyond 16 bits because it is written only as text, into PCBOARD.DAT.
    n.locked = number(t, 5, "locked", 0, 999999);
    d.nodes.push_back(n);
  }
  if (d.nodes.empty()) throw SampleError{"nodes.txt: no nodes"};
  return d;
}

SampleData load_sample_data(const std::string& dir) {
  // C++ leaves the order of these three reads open, so when several files are missing, which one
  // the error names is not fixed.
  return parse_sample_data(read_text_file(dir + "/levels.txt"), read_text_file(dir + "/users.txt"),
                           read_text_file(dir + "/nodes.txt"));
}

// The span looks at a constant array that lives as long as the program, so callers may keep it.
std::span<const SampleBoard> sample_boards() { return kBoards; }

// The comparison is exact, case included. The result points into kBoards, so it is not to be
// freed, and it is null when no board has that directory.
const SampleBoard* find_sample_board(std::string_view dir) {
  for (const SampleBoard& b : kBoards)
    if (dir == b.dir) return &b;
  return nullptr;
}

// Expects data that has passed parse_sample_data. The paths are DOS paths in upper case; turning
// them into host files is left to the caller.
std::vector<BoardFile> build_sample_board(const SampleBoard& b, const SampleData& d) {
  std::vector<BoardFile> files;
  std::string users;
  users.reserve(d.users.size() * static_cast<std::size_t>(bbs_user_record_size(b.type)));
  // Records follow the order of users.txt, which is what makes a node's user value a record number
  // in this file.
  for (const SampleUser& u : d.users) {
    const BbsRecord r = user_record(b.type, d, u);
    users.append(r.bytes.begin(), r.bytes.end());
  }
  files.push_back({std::string("C:\\BBS\\") + b.user_file, std::move(users)});

  // The drop files are named as the bridge looks for them, by the node
  // number and the multi-node flag of line 90.
  for (const SampleNode& n : d.nodes) {
    const std::string name =
        upper_ascii(drop_file_path(b.type, "C:\\BBS", std::to_string(n.node), multi_node(d)));
    if (b.type == BbsType::kRbbs172) {
      files.push_back({name, crlf(dorinfo(d, n))});
    } else {
      files.push_back({name, lastus_record(b.type, d, n)});
    }
  }

  std::vector<std::string> pwrd;
  // One line for each level: security 10 with 60 minutes and 500 kilobytes ends in ",10,60,500"
  // after the level's name.
  for (const SampleLevel& l : d.levels)
    pwrd.push_back(l.name + "," + std::to_string(pcboard_security(b.type, l)) + "," +
                   std::to_string(l.minutes) + "," + std::to_string(l.kbytes));
  files.push_back({"C:\\PCB\\PWRD", crlf(pwrd)});
  files.push_back({"C:\\PCB\\USERNET.DAT", node_status(d)});
  for (const SampleNode& n : d.nodes) {
    const std::string num = std::to_string(n.node);
    // Node 2 gets C:\PCB\MIRABE2.CFG, whose third line names the PCBOARD.DAT added next; both
    // paths come from node_dir, so they agree.
    files.push_back({"C:\\PCB\\MIRABE" + num + ".CFG", crlf(config(b, n))});
    files.push_back({node_dir(n) + "\\PCBOARD.DAT", crlf(pcboard_dat(b, d, n))});
  }
  return files;
}

}  // namespace mira
