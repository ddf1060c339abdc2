#include "tools/dump_layouts.h"

#include <array>
#include <cstdio>

#include "common/bbs_records.h"
#include "common/index_file.h"
#include "common/mbf.h"
#include "common/node_status.h"
#include "common/pcboard_sys.h"
#include "common/users_record.h"
#include "tools/text_escape.h"

namespace mira {
namespace {

using K = FieldKind;

// Rows follow the order of the offsets in the record, which the unit test checks, and the full
// view and JSON list them in this order. A null heading keeps a field out of the table view, but
// the other two views still show it. Keys must be unique within a layout because they become the
// member names of one JSON object.
constexpr DumpField kUsersFields[] = {
    {"user_name", "user name", kUserName, K::kText, "NAME"},
    {"city", "city", kUserCity, K::kText, "CITY"},
    {"password", "password", kUserPassword, K::kText, nullptr},
    {"second_phone", "second telephone number", kUserSecondPhone, K::kText, nullptr},
    {"phone", "telephone number", kUserPhone, K::kText, nullptr},
    {"last_call_date", "date of last call", kUserLastCallDate, K::kYymmdd, "LAST ON"},
    {"last_call_time", "time of last call", kUserLastCallTime, K::kText, nullptr},
    {"expert_mode", "expert mode", kUserExpertMode, K::kText, nullptr},
    {"protocol", "default transfer protocol", kUserProtocol, K::kText, nullptr},
    {"flag_bits", "flag bits", kUserFlagBits, K::kByte, nullptr},
    {"last_scan_date", "date of last file scan", kUserLastScanDate, K::kYymmdd, nullptr},
    {"security", "security level", kUserSecurity, K::kByte, "SEC"},
    {"calls", "number of calls", kUserCalls, K::kInt16, "CALLS"},
    {"page_length", "page length", kUserPageLength, K::kByte, nullptr},
    {"files_uploaded", "files uploaded", kUserFilesUploaded, K::kInt16, nullptr},
    {"files_downloaded", "files downloaded", kUserFilesDownloaded, K::kInt16, nullptr},
    {"bytes_today", "bytes downloaded today", kUserBytesToday, K::kMbfDouble, "TODAY"},
    {"user_comment", "user comment", kUserComment, K::kText, nullptr},
    {"sysop_comment", "sysop comment", kUserSysopComment, K::kText, nullptr},
    {"minutes_used", "minutes used", kUserMinutesUsed, K::kInt16, "MIN"},
    {"expiry_date", "registration expiry date", kUserExpiryDate, K::kYymmdd, nullptr},
    {"expiry_security", "security level after expiry", kUserExpirySecurity, K::kByte, nullptr},
    {"last_conference", "last conference", kUserLastConference, K::kByte, nullptr},
    {"conferences", "conference registrations", kUserConferences, K::kConferences, nullptr},
    {"expired_conferences", "registrations after expiry", kUserExpiredConferences, K::kConferences,
     nullptr},
    {"selected_conferences", "selected conferences", kUserSelectedConferences, K::kConferences,
     nullptr},
    {"bytes_downloaded", "total bytes downloaded", kUserBytesDownloaded, K::kMbfDouble,
     "DOWNLOADED"},
    {"bytes_uploaded", "total bytes uploaded", kUserBytesUploaded, K::kMbfDouble, "UPLOADED"},
    {"delete_flag", "marked for deletion", kUserDeleteFlag, K::kText, nullptr},
    {"last_read_conf0", "last message read, conference 0", kUserLastReadConf0, K::kMbfSingle,
     nullptr},
    {"last_read_conf1_39", "last message read, conferences 1-39", kUserLastReadOthers,
     K::kMbfSingles, nullptr},
    {"unused_385", "not used", kUserUnused385, K::kRaw, nullptr},
    {"reserved_390", "reserved word", kUserReservedWord390, K::kInt16, nullptr},
    {"reserved_392", "reserved byte", kUserReserved392, K::kByte, nullptr},
    {"reserved_393", "reserved byte", kUserReserved393, K::kByte, nullptr},
    {"reserved_394", "reserved byte", kUserReserved394, K::kByte, nullptr},
    {"reserved_395", "reserved byte", kUserReserved395, K::kByte, nullptr},
    {"reserved_396", "reserved word", kUserReservedWord396, K::kInt16, nullptr},
    {"unused_398", "not used", kUserUnused398, K::kRaw, nullptr},
};

// Both fields have headings, so the table view of an index file leaves nothing out.
constexpr DumpField kIndexFields[] = {
    {"users_record", "users-record number", kIndexRecordNumber, K::kInt16, "USERS REC"},
    {"user_name", "user name", kIndexName, K::kText, "NAME"},
};

// No headings are given here: the layout is marked as a single record, and such a file is rendered
// in full instead of as a table. On/off values use kSysFlag; neighbours such as the sysop flag and
// event_active are kept as plain text, so their characters are shown as they stand.
constexpr DumpField kSysFields[] = {
    {"display", "display on", kSysDisplay, K::kSysFlag, nullptr},
    {"printer", "printer on", kSysPrinter, K::kSysFlag, nullptr},
    {"page_bell", "page bell on", kSysPageBell, K::kSysFlag, nullptr},
    {"caller_alarm", "caller alarm on", kSysCallerAlarm, K::kSysFlag, nullptr},
    {"sysop_flag", "sysop flag", kSysSysopFlag, K::kText, nullptr},
    {"error_corrected", "error-corrected connection", kSysErrorCorrected, K::kSysFlag, nullptr},
    {"graphics", "graphics mode", kSysGraphics, K::kText, nullptr},
    {"chat_status", "node chat status", kSysChatStatus, K::kText, nullptr},
    {"port_speed", "port speed", kSysPortSpeed, K::kText, nullptr},
    {"connect_speed", "connect speed", kSysConnectSpeed, K::kText, nullptr},
    {"users_record", "users-record number", kSysUserRecord, K::kInt16, nullptr},
    {"first_name", "first name", kSysFirstName, K::kText, nullptr},
    {"password", "password", kSysPassword, K::kText, nullptr},
    {"logon_minute", "logon minute", kSysLogonMinute, K::kInt16, nullptr},
    {"time_used_today", "time used earlier today", kSysTimeUsedToday, K::kInt16, nullptr},
    {"logon_time", "logon time", kSysLogonTime, K::kText, nullptr},
    {"time_allowed", "time allowed, minutes", kSysTimeAllowed, K::kInt16, nullptr},
    {"download_allowance", "download allowance, KB", kSysDownloadAllowance, K::kInt16, nullptr},
    {"conference", "current conference", kSysConference, K::kByte, nullptr},
    {"joined", "conferences joined", kSysJoined, K::kConferences, nullptr},
    {"scanned", "conferences scanned", kSysScanned, K::kConferences, nullptr},
    {"conference_add_time", "conference add time", kSysConfAddTime, K::kInt16, nullptr},
    {"time_credit", "time credit, minutes", kSysTimeCredit, K::kInt16, nullptr},
    {"language", "language", kSysLanguage, K::kText, nullptr},
    {"full_name", "full name", kSysFullName, K::kText, nullptr},
    {"minutes_remaining", "minutes remaining", kSysMinutesRemaining, K::kInt16, nullptr},
    {"node", "node number", kSysNodeNumber, K::kByte, nullptr},
    {"event_time", "event time", kSysEventTime, K::kText, nullptr},
    {"event_active", "event active", kSysEventActive, K::kText, nullptr},
    {"slide_event", "slide event", kSysSlideEvent, K::kText, nullptr},
    {"message_number", "memorized message number", kSysMessageNumber, K::kMbfSingle, nullptr},
    {"comm_port", "comm port", kSysCommPort, K::kText, nullptr},
    {"reserved", "reserved", kSysReserved, K::kText, nullptr},
};

// Every field here is text, so the full view also reports the padding behind each value, while the
// table shows the values without it.
constexpr DumpField kNodeFields[] = {
    {"status", "status", kNodeStatusText, K::kText, "STATUS"},
    {"node", "node text", kNodeText, K::kText, "NODE"},
    {"name", "name", kNodeName, K::kText, "NAME"},
    {"city", "city", kNodeCity, K::kText, "CITY"},
};

// The running KB totals are 32-bit here but today's figure is 16-bit, so the kinds differ between
// neighbouring rows and must match the widths in the record header.
constexpr DumpField kOpusFields[] = {
    {"user_name", "user name", kOpusName, K::kText, "NAME"},
    {"city", "city", kOpusCity, K::kText, "CITY"},
    {"password", "password", kOpusPassword, K::kText, nullptr},
    {"phone", "telephone number", kOpusPhone, K::kText, nullptr},
    {"calls", "number of calls", kOpusCalls, K::kInt16, "CALLS"},
    {"privilege", "privilege", kOpusPrivilege, K::kByte, "PRIV"},
    {"minutes_used", "minutes used", kOpusMinutesUsed, K::kInt16, "MIN"},
    {"kb_uploaded", "KB uploaded, total", kOpusKbUploaded, K::kInt32, "KB UP"},
    {"kb_downloaded", "KB downloaded, total", kOpusKbDownloaded, K::kInt32, "KB DOWN"},
    {"kb_today", "KB downloaded today", kOpusKbToday, K::kInt16, "KB TODAY"},
    {"page_length", "page length", kOpusPageLength, K::kByte, nullptr},
};

// The last-user record is the caller's user record followed by the line values.
constexpr DumpField kLastusOpusFields[] = {
    {"user_name", "user name", kOpusName, K::kText, "NAME"},
    {"city", "city", kOpusCity, K::kText, "CITY"},
    {"password", "password", kOpusPassword, K::kText, nullptr},
    {"phone", "telephone number", kOpusPhone, K::kText, nullptr},
    {"calls", "number of calls", kOpusCalls, K::kInt16, "CALLS"},
    {"privilege", "privilege", kOpusPrivilege, K::kByte, "PRIV"},
    {"minutes_used", "minutes used", kOpusMinutesUsed, K::kInt16, "MIN"},
    {"kb_uploaded", "KB uploaded, total", kOpusKbUploaded, K::kInt32, "KB UP"},
    {"kb_downloaded", "KB downloaded, total", kOpusKbDownloaded, K::kInt32, "KB DOWN"},
    {"kb_today", "KB downloaded today", kOpusKbToday, K::kInt16, "KB TODAY"},
    {"page_length", "page length", kOpusPageLength, K::kByte, nullptr},
    {"connect_speed", "connect speed (0: local)", kOpusLastusSpeed, K::kInt16, nullptr},
    {"port", "serial port, counted from 0", kOpusLastusPort, K::kInt16, nullptr},
    {"time_figure", "time figure (minutes left)", kOpusLastusTime, K::kInt16, nullptr},
};

// The KB counters are unsigned words: the bytes 40 9C give 40000, where kInt16 would give -25536.
// The privilege takes a 16-bit kind here, unlike the OPUS table, which reads one byte.
constexpr DumpField kMaxFields[] = {
    {"user_name", "user name", kMaxName, K::kText, "NAME"},
    {"city", "city", kMaxCity, K::kText, "CITY"},
    {"phone", "telephone number", kMaxPhone, K::kText, nullptr},
    {"password", "password", kMaxPassword, K::kText, nullptr},
    {"calls", "number of calls", kMaxCalls, K::kInt16, "CALLS"},
    {"privilege", "privilege", kMaxPrivilege, K::kInt16, "PRIV"},
    {"kb_uploaded", "KB uploaded, total", kMaxKbUploaded, K::kWord, "KB UP"},
    {"kb_downloaded", "KB downloaded, total", kMaxKbDownloaded, K::kWord, "KB DOWN"},
    {"kb_today", "KB downloaded today", kMaxKbToday, K::kWord, "KB TODAY"},
    {"page_length", "page length", kMaxPageLength, K::kByte, nullptr},
};

// This uses the same offsets as the user-file table for the fields they share, and adds the time
// figure, minutes used and connect speed. A change to a shared offset constant therefore affects
// both layouts.
constexpr DumpField kLastusMaxFields[] = {
    {"user_name", "user name", kMaxName, K::kText, nullptr},
    {"city", "city", kMaxCity, K::kText, nullptr},
    {"phone", "telephone number", kMaxPhone, K::kText, nullptr},
    {"time_figure", "time figure (minutes left)", kMaxTimeFigure, K::kInt16, nullptr},
    {"password", "password", kMaxPassword, K::kText, nullptr},
    {"calls", "number of calls", kMaxCalls, K::kInt16, nullptr},
    {"privilege", "privilege", kMaxPrivilege, K::kInt16, nullptr},
    {"minutes_used", "minutes used", kMaxMinutesUsed, K::kInt16, nullptr},
    {"connect_speed", "connect speed (0: local)", kMaxLastusSpeed, K::kInt16, nullptr},
    {"kb_uploaded", "KB uploaded, total", kMaxKbUploaded, K::kWord, nullptr},
    {"kb_downloaded", "KB downloaded, total", kMaxKbDownloaded, K::kWord, nullptr},
    {"kb_today", "KB downloaded today", kMaxKbToday, K::kWord, nullptr},
    {"page_length", "page length", kMaxPageLength, K::kByte, nullptr},
};

// The page length is a byte within the user options, as its label says, so that byte appears
// twice: in the hex of the options and as a number. Overlapping rows are allowed as long as the
// starting offsets do not go backwards. The counters of type kSingle are IEEE floats, not the MBF
// numbers of the PCBoard table.
constexpr DumpField kRbbsFields[] = {
    {"user_name", "user name", kRbbsName, K::kText, "NAME"},
    {"password", "password", kRbbsPassword, K::kText, nullptr},
    {"security", "security level", kRbbsSecurity, K::kInt16, "SEC"},
    {"calls", "number of calls", kRbbsCalls, K::kInt16, "CALLS"},
    {"options", "user options", kRbbsOptions, K::kRaw, nullptr},
    {"page_length", "page length (user options byte 11)", kRbbsPageLength, K::kByte, nullptr},
    {"city", "city", kRbbsCity, K::kText, "CITY"},
    {"comment_chars", "three characters for the user comment", kRbbsCommentChars, K::kText,
     nullptr},
    {"files_today", "files downloaded today", kRbbsFilesToday, K::kSingle, nullptr},
    {"bytes_today", "bytes downloaded today", kRbbsBytesToday, K::kSingle, "TODAY"},
    {"bytes_downloaded", "bytes downloaded, total", kRbbsBytesDownloaded, K::kSingle, "DOWNLOADED"},
    {"bytes_uploaded", "bytes uploaded, total", kRbbsBytesUploaded, K::kSingle, "UPLOADED"},
    {"date", "date (year, month, day)", kRbbsDate, K::kYmdBytes, "DATE"},
    {"files_downloaded", "files downloaded", kRbbsFilesDownloaded, K::kInt16, nullptr},
    {"files_uploaded", "files uploaded", kRbbsFilesUploaded, K::kInt16, nullptr},
    {"minutes_used", "minutes used", kRbbsMinutesUsed, K::kInt16, "MIN"},
};

// One row per DumpKind value. The fields member is a span over the arrays above, so those must
// have static storage. The fifth value marks files holding a single record; it makes the renderer
// show record 1 in full when no record number is asked for.
constexpr DumpLayout kLayouts[] = {
    {DumpKind::kUsers, "users", "PCBoard users file", kUsersRecordSize, false, kUsersFields},
    {DumpKind::kIndex, "index", "PCBNDX index file", kIndexEntrySize, false, kIndexFields},
    {DumpKind::kSys, "sys", "PCBOARD.SYS", kPcboardSysSize, true, kSysFields},
    {DumpKind::kNodes, "nodes", "node status file", kNodeStatusSize, false, kNodeFields},
    {DumpKind::kLastusOpus, "lastus-opus", "OPUS 1.10 last-user file", kOpusLastusSize, true,
     kLastusOpusFields},
    {DumpKind::kLastusMax, "lastus-max", "Maximus last-user file", kMaxLastusSize, true,
     kLastusMaxFields},
    {DumpKind::kOpus, "opus", "OPUS 1.10 user file", kOpusUserSize, false, kOpusFields},
    {DumpKind::kMax, "max", "Maximus 1.00/1.02 user file", kMaxUserSize, false, kMaxFields},
    {DumpKind::kRbbs, "rbbs", "RBBS 17.2 user file", kRbbsUserSize, false, kRbbsFields},
};

// Bytes AB 01 00 with n = 3 give "AB 01 00". The separator goes in front of all but the first
// byte, so there is no trailing blank, and n = 0 gives an empty string.
std::string hex_bytes(const std::uint8_t* p, int n) {
  std::string out;
  char buf[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", p[i]);
    if (i) out += ' ';
    out += buf;
  }
  return out;
}

// Checks the day against the longest form of the month first and settles 29 February afterwards.
// For 2025-02-29 the table lets day 29 pass, then the last line refuses it because 2025 is not a
// leap year.
bool valid_date(int year, int month, int day) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month tests must stay in front of the table lookup: short-circuit evaluation is what keeps
  // kDays[month - 1] inside the array for month 0 or 13.
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  // The 400-year rule matters within the range used here, since 2000 is a leap year although it is
  // divisible by 100.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month != 2 || day <= 28 || leap;
}

std::string iso_from(int year, int month, int day) {
  // Room for three ints of any value with their signs, the two hyphens and the terminator, so the
  // output is not cut short even for odd numbers.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

// Expects 0..99, which both callers check beforehand. 93 becomes 1993, 80 becomes 1980 and 79
// becomes 2079.
int century_year(int yy) { return yy >= 80 ? 1900 + yy : 2000 + yy; }

// Puts one string in all three views without quoting it. That suits integers, whose digits are
// valid JSON as they are; callers with floating-point values replace the json member afterwards.
ShownField same(const std::string& s) { return {s, s, s}; }

// Splits the bytes where the padding starts. "ANN" followed by four blanks gives the cell ANN and
// the full text "ANN" + 4 blanks, so the full view still tells how the field was filled.
ShownField show_text(const std::string& bytes) {
  const std::size_t pad = padding_start(bytes);
  const std::string value = bytes.substr(0, pad);
  ShownField s;
  s.cell = escape_text(value);
  s.full = "\"" + s.cell + "\"";
  if (pad < bytes.size()) s.full += " + " + describe_padding(std::string_view(bytes).substr(pad));
  // Built from the unescaped value, because json_string applies its own escaping; passing the cell
  // would escape twice.
  s.json = json_string(value);
  return s;
}

// The empty flag swaps only the text for the none phrase. The JSON array keeps its items, so two
// zero numbers read "all 0 (2 numbers)" as text but [0,0] as JSON.
ShownField show_number_list(const std::string& joined, const std::string& json_items, bool empty,
                            const char* none) {
  ShownField s;
  s.cell = empty ? none : joined;
  s.full = s.cell;
  s.json = "[" + json_items + "]";
  return s;
}

// JSON has no notation for NaN or infinity, so these become null. The test relies on format_number
// spelling them exactly nan, inf and -inf.
std::string json_number(double v) {
  const std::string s = format_number(v);
  return (s == "nan" || s == "inf" || s == "-inf") ? "null" : s;
}

ShownField show_mbf_singles(const std::uint8_t* p, int width) {
  std::string joined, items;
  bool all_zero = true;
  for (int i = 0; i + 4 <= width; i += 4) {
    const double v = decode_mbf_single(p + i);
    if (v != 0) all_zero = false;
    if (i) {
      joined += ' ';
      items += ',';
    }
    joined += format_number(v);
    items += json_number(v);
  }
  const std::string none = "all 0 (" + std::to_string(width / 4) + " numbers)";
  return show_number_list(joined, items, all_zero, none.c_str());
}

ShownField show_yymmdd(const std::string& raw) {
  const std::string iso = iso_date(raw);
  if (!iso.empty()) return {raw + " (" + iso + ")", iso, json_string(iso)};
  ShownField s = show_text(raw);
  if (raw == "000000") {
    s.full = "000000 (none)";
  } else {
    s.full += " (not a date)";
  }
  return s;
}

ShownField show_ymd_bytes(const std::uint8_t* p) {
  const int y = p[0], m = p[1], d = p[2];
  const std::string nums = std::to_string(y) + " " + std::to_string(m) + " " + std::to_string(d);
  if (y <= 99 && valid_date(century_year(y), m, d)) {
    const std::string iso = iso_from(century_year(y), m, d);
    return {nums + " (" + iso + ")", iso, json_string(iso)};
  }
  const std::string json =
      "[" + std::to_string(y) + "," + std::to_string(m) + "," + std::to_string(d) + "]";
  return {nums + (y == 0 && m == 0 && d == 0 ? " (none)" : " (not a date)"), nums, json};
}

ShownField show_conferences(const std::uint8_t* p, int width) {
  std::string joined, items;
  for (int c = 0; c < 8 * width; ++c) {
    if (!(p[c / 8] & (1u << (c % 8)))) continue;
    if (!joined.empty()) {
      joined += ' ';
      items += ',';
    }
    joined += std::to_string(c);
    items += std::to_string(c);
  }
  ShownField s = show_number_list(joined, items, joined.empty(), "none");
  s.full += " (" + hex_bytes(p, width) + ")";
  return s;
}

ShownField show_sys_flag(const std::string& raw) {
  if (raw == "-1") return {"\"-1\" (on)", "on", "true"};
  if (raw == " 0") return {"\" 0\" (off)", "off", "false"};
  ShownField s = show_text(raw);
  s.full = "\"" + escape_text(raw) + "\" (neither on nor off)";
  s.json = json_string(raw);
  return s;
}

}  // namespace

// The match is exact, including case. The result points into the constant table, so the caller
// must not free it.
const DumpLayout* find_layout(std::string_view name) {
  for (const DumpLayout& l : kLayouts)
    if (name == l.name) return &l;
  return nullptr;
}

const DumpLayout& layout_of(DumpKind kind) {
  for (const DumpLayout& l : kLayouts)
    if (l.kind == kind) return l;
  // Reached only for a value outside the enumerators, since each of them has a row; a function
  // returning a reference needs some object to return.
  return kLayouts[0];
}

std::span<const DumpLayout> all_layouts() { return kLayouts; }

// Checks length, digits and calendar in that order, and each step relies on the one before: the
// digit arithmetic reads six characters and would give nonsense for anything but 0 to 9.
std::string iso_date(std::string_view yymmdd) {
  if (yymmdd.size() != 6) return {};
  for (const char c : yymmdd)
    if (c < '0' || c > '9') return {};
  // Reads two digits as a number: for "930415", two(0) is 93, two(2) is 4 and two(4) is 15.
  const auto two = [&](std::size_t i) { return (yymmdd[i] - '0') * 10 + (yymmdd[i + 1] - '0'); };
  const int year = century_year(two(0));
  if (!valid_date(year, two(2), two(4))) return {};
  return iso_from(year, two(2), two(4));
}

ShownField show_field(const std::uint8_t* record, const DumpField& f) {
  const std::uint8_t* p = record + f.field.offset;
  switch (f.kind) {
    case K::kText:
      return show_text(get_text(record, f.field));
    case K::kInt16:
      return same(std::to_string(get_i16(record, f.field)));
    case K::kWord:
      return same(std::to_string(get_u16(record, f.field)));
    case K::kInt32:
      return same(std::to_string(get_i32(record, f.field)));
    case K::kByte:
      return same(std::to_string(get_u8(record, f.field)));
    case K::kSingle: {
      const float v = get_single(record, f.field);
      ShownField s = same(format_single(v));
      s.json = json_number(v);
      return s;
    }
    case K::kMbfDouble: {
      const double v = decode_mbf_double(p);
      ShownField s = same(format_number(v));
      if (v >= 1024 || v <= -1024) s.full += " (" + format_number(v / 1024) + " KB)";
      s.json = json_number(v);
      return s;
    }
    case K::kMbfSingle: {
      const double v = decode_mbf_single(p);
      ShownField s = same(format_number(v));
      s.json = json_number(v);
      return s;
    }
    case K::kMbfSingles:
      return show_mbf_singles(p, f.field.width);
    case K::kYymmdd:
      return show_yymmdd(get_text(record, f.field));
    case K::kYmdBytes:
      return show_ymd_bytes(p);
    case K::kConferences:
      return show_conferences(p, f.field.width);
    case K::kSysFlag:
      return show_sys_flag(get_text(record, f.field));
    case K::kRaw: {
      const std::string hex = hex_bytes(p, f.field.width);
      return {hex, hex, json_string(hex)};
    }
  }
  return {};
}

}  // namespace mira
