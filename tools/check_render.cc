// The node check's report as text for the sysop and as JSON for a script.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "common/text.h"
#include "tools/node_check.h"
#include "tools/text_escape.h"

namespace mira {
namespace {

// Turns a finished CheckReport into one string, either indented text for a person or a JSON object
// for a script. Both renderers take the report as const and append section after section in much
// the same order. A negative count, or pwrd_read being false, marks a part without data: the text
// drops that section, while the JSON keeps its key and writes null. Names and values that may hold
// code page 437 bytes are converted on the way out, and both forms end with the same summary line.
const char* verdict_word(Verdict v) {
  switch (v) {
    case Verdict::kOk:
      return "ok";
    case Verdict::kNote:
      return "note";
    case Verdict::kWarning:
      return "warning";
    case Verdict::kFailure:
      return "failure";
  }
  // Reached only by a value outside the enumerators. The switch has no default label, so compilers
  // can warn when a new Verdict is not handled.
  return "";
}

// At least one blank follows the text even when it fills the column: "warning" at width 9 gets
// two, a nine-character word gets one and comes out ten wide. Long text shifts the rest of the
// line instead of being cut.
std::string pad(std::string s, std::size_t width) {
  s.resize(std::max(s.size() + 1, width), ' ');
  return s;
}

// Code-page-437 text for a UTF-8 terminal: control codes as \xNN, the rest
// as it reads (backslashes of DOS paths stay single).
std::string readable(std::string_view cp437) {
  std::string out;
  for (const char ch : cp437) {
    // Where char is signed, bytes from 0x80 up would be negative, pass the c < 32 test and be
    // escaped as control codes.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127) {
      char hex[8];
      // Byte 27 becomes \x1B: four characters and the terminating null, which fit in hex.
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      append_utf8(out, cp437_to_unicode(c));
    }
  }
  return out;
}

// A record's name for the text report.
std::string shown(const std::string& cp437) { return readable(trim_right_blanks(cp437)); }

// {3, 17} gives "3, 17" and an empty list gives an empty string, so the JSON side only has to add
// brackets.
std::string join_numbers(const std::vector<int>& v) {
  std::string out;
  for (const int n : v) out += (out.empty() ? "" : ", ") + std::to_string(n);
  return out;
}

std::string js(const std::string& s) { return json_string(s, false); }
// Trailing blanks go first, as in shown(), so both reports give a record's name alike.
std::string jn(const std::string& cp437) { return json_string(trim_right_blanks(cp437), true); }

// The "found" key is left out, not set to null, for lists where no second record is involved. An
// empty list gives "[]".
std::string json_users(const std::vector<UserFinding>& list, bool with_found) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    out += i ? ", " : "";
    out += "{\"record\": " + std::to_string(list[i].record) + ", \"name\": " + jn(list[i].name);
    if (with_found) out += ", \"found\": " + std::to_string(list[i].found);
    out += "}";
  }
  return out + "]";
}

// The drives, the files and the values the programs take.
void append_setup_text(const CheckReport& r, std::string& out) {
  out += "\nDrives\n";
  if (r.drives.empty()) out += "  (no path names a drive)\n";
  for (const DriveUse& d : r.drives)
    out += "  " + pad(d.drive, 4) + d.variable + "=" +
           (d.root.empty() ? std::string("(not set)") : d.root) + "\n";

  out += "\nFiles\n";
  for (const FileCheck& f : r.files) {
    out += "  " + pad(verdict_word(f.verdict), 9) + pad(f.role, 22) + f.dos_path + "\n";
    out += std::string(33, ' ') + "-> " + (f.host_path.empty() ? "(no host path)" : f.host_path) +
           "  [" + f.drive + "]\n";
    out += std::string(33, ' ') + f.state + "; " + f.use + "\n";
  }

  out += "\nValues\n";
  for (const NamedValue& v : r.values)
    out += "  " + pad(v.name, 20) + pad(readable(v.value), 30) + v.source + "\n";
}

// PCBOARD.DAT, PWRD and the security levels in use.
void append_levels_text(const CheckReport& r, std::string& out) {
  if (r.dat_lines >= 0) {
    out += "\nPCBOARD.DAT\n  " + std::to_string(r.dat_lines) + " lines";
    out += r.dat_missing.empty() ? "; every line the programs read is there"
                                 : "; missing: line " + join_numbers(r.dat_missing);
    if (!r.dat_not_numbers.empty()) out += "; not numbers: line " + join_numbers(r.dat_not_numbers);
    out += "\n";
  }

  if (r.pwrd_read) {
    out += "\nPWRD (what the bridge finds for each level)\n";
    if (r.pwrd.empty()) out += "  no level has an allowance\n";
    for (const PwrdLevel& p : r.pwrd)
      out += "  level " + pad(std::to_string(p.level), 4) + pad(std::to_string(p.minutes), 5) +
             "minutes " + std::to_string(p.kbytes) + " KB\n";
  }
  if (!r.levels.empty()) {
    out += "\nSecurity levels of the callers\n";
    for (const LevelInUse& l : r.levels)
      out += "  level " + pad(std::to_string(l.level), 4) +
             pad(std::to_string(l.users) + (l.users == 1 ? " caller" : " callers"), 12) +
             pad(l.has_entry || !r.pwrd_read ? "" : "NO PWRD ENTRY", 15) + shown(l.example) +
             (l.users > 1 ? ", ..." : "") + "\n";
  }
}

// The users: the record counts and the findings about callers.
void append_users_text(const CheckReport& r, std::string& out) {
  if (r.bbs_records >= 0) {
    out += "\nUsers\n";
    out += "  BBS user file " + std::to_string(r.bbs_records) + " records";
    if (r.users_records >= 0) out += ", users file " + std::to_string(r.users_records) + " records";
    if (r.index_entries >= 0) out += ", index " + std::to_string(r.index_entries) + " entries";
    out += "\n";
    auto list = [&](const char* title, const std::vector<UserFinding>& v, bool with_found) {
      if (v.empty()) return;
      out += std::string("  ") + title + ":\n";
      std::size_t shown_count = 0;
      for (const UserFinding& u : v) {
        if (++shown_count > 10) {
          out += "    ... and " + std::to_string(v.size() - 10) + " more\n";
          break;
        }
        out += "    " + pad(std::to_string(u.record), 6) + shown(u.name) +
               (with_found ? "  -> record " + std::to_string(u.found) : "") + "\n";
      }
    };
    list("no index entry the bridge finds", r.no_entry, false);
    list("found at another users record", r.other_record, true);
    list("users record of the same number holds another name", r.renamed, false);
    list("a name an earlier BBS user has", r.duplicates, true);
    if (r.beyond > 0)
      out += "  " + std::to_string(r.beyond) + " users records lie beyond the BBS user file\n";
  }
}

// The node status file, the locks of others, the problems by verdict.
void append_nodes_text(const CheckReport& r, std::string& out) {
  if (r.node_records >= 0) {
    out += "\nNode status file\n  " + std::to_string(r.node_records) + " records";
    if (r.busy.empty()) out += "; no node is marked busy";
    out += "\n";
    for (const BusyNode& b : r.busy)
      out += "  record " + std::to_string(b.record) + " status \"" + readable(b.status) +
             "\" node \"" + readable(b.node_text) + "\"\n";
  }

  if (!r.locks.empty()) {
    out += "\nLocks held by others now\n";
    for (const std::string& l : r.locks) out += "  " + l + "\n";
  }

  out += "\nProblems\n";
  bool any = false;
  for (const Verdict v : {Verdict::kFailure, Verdict::kWarning, Verdict::kNote}) {
    for (const Problem& p : r.problems) {
      if (p.verdict != v) continue;
      any = true;
      out += "  " + pad(verdict_word(p.verdict), 9) + readable(p.text) + "\n";
      if (!p.mend.empty()) out += std::string(11, ' ') + "mend: " + readable(p.mend) + "\n";
    }
  }
  if (!any) out += "  none\n";
}

// "config" to "values".
void append_setup_json(const CheckReport& r, std::string& out) {
  out += "  \"config\": " + js(r.config_path) + ",\n";
  out += "  \"current_directory\": " + js(r.current_dir) + ",\n";
  out += "  \"drives\": [";
  for (std::size_t i = 0; i < r.drives.size(); ++i) {
    const DriveUse& d = r.drives[i];
    out += std::string(i ? "," : "") + "\n    {\"drive\": " + js(d.drive) +
           ", \"variable\": " + js(d.variable) +
           ", \"root\": " + (d.root.empty() ? std::string("null") : js(d.root)) + "}";
  }
  out += "\n  ],\n  \"files\": [";
  for (std::size_t i = 0; i < r.files.size(); ++i) {
    const FileCheck& f = r.files[i];
    out += std::string(i ? "," : "") + "\n    {\"role\": " + js(f.role) +
           ", \"dos_path\": " + js(f.dos_path) +
           ", \"host_path\": " + (f.host_path.empty() ? std::string("null") : js(f.host_path)) +
           ", \"mapping\": " + js(f.drive) + ", \"state\": " + js(f.state) +
           ", \"use\": " + js(f.use) + ", \"verdict\": " + js(verdict_word(f.verdict)) + "}";
  }
  out += "\n  ],\n  \"values\": {";
  for (std::size_t i = 0; i < r.values.size(); ++i) {
    const NamedValue& v = r.values[i];
    out += std::string(i ? "," : "") + "\n    " + js(v.name) +
           ": {\"value\": " + json_string(v.value, true) + ", \"source\": " + js(v.source) + "}";
  }
  out += "\n  },\n";
}

// "pcboard_dat", "pwrd" and "levels_in_use".
void append_levels_json(const CheckReport& r, std::string& out) {
  out += "  \"pcboard_dat\": ";
  if (r.dat_lines < 0) {
    out += "null,\n";
  } else {
    auto arr = [](const std::vector<int>& v) { return "[" + join_numbers(v) + "]"; };
    out += "{\"lines\": " + std::to_string(r.dat_lines) +
           ", \"missing_lines\": " + arr(r.dat_missing) +
           ", \"not_numbers\": " + arr(r.dat_not_numbers) + "},\n";
  }
  out += "  \"pwrd\": ";
  if (!r.pwrd_read) {
    out += "null,\n";
  } else {
    out += "[";
    for (std::size_t i = 0; i < r.pwrd.size(); ++i)
      out += std::string(i ? ", " : "") + "{\"level\": " + std::to_string(r.pwrd[i].level) +
             ", \"minutes\": " + std::to_string(r.pwrd[i].minutes) +
             ", \"kbytes\": " + std::to_string(r.pwrd[i].kbytes) + "}";
    out += "],\n";
  }
  out += "  \"levels_in_use\": [";
  for (std::size_t i = 0; i < r.levels.size(); ++i) {
    const LevelInUse& l = r.levels[i];
    out += std::string(i ? ", " : "") + "{\"level\": " + std::to_string(l.level) +
           ", \"callers\": " + std::to_string(l.users) + ", \"example\": " + jn(l.example) +
           ", \"pwrd_entry\": " + (r.pwrd_read ? (l.has_entry ? "true" : "false") : "null") + "}";
  }
  out += "],\n";
}

// "users".
void append_users_json(const CheckReport& r, std::string& out) {
  out += "  \"users\": ";
  if (r.bbs_records < 0) {
    out += "null,\n";
  } else {
    auto num = [](long v) { return v < 0 ? std::string("null") : std::to_string(v); };
    out += "{\"bbs_records\": " + num(r.bbs_records) +
           ", \"users_records\": " + num(r.users_records) +
           ", \"index_entries\": " + num(r.index_entries) +
           ", \"beyond_bbs_file\": " + std::to_string(r.beyond) +
           ",\n    \"no_index_entry\": " + json_users(r.no_entry, false) +
           ",\n    \"other_record\": " + json_users(r.other_record, true) +
           ",\n    \"renamed\": " + json_users(r.renamed, false) +
           ",\n    \"duplicates\": " + json_users(r.duplicates, true) + "},\n";
  }
}

// "node_status", "locks" and "problems".
void append_nodes_json(const CheckReport& r, std::string& out) {
  out += "  \"node_status\": ";
  if (r.node_records < 0) {
    out += "null,\n";
  } else {
    out += "{\"records\": " + std::to_string(r.node_records) + ", \"busy\": [";
    for (std::size_t i = 0; i < r.busy.size(); ++i)
      out += std::string(i ? ", " : "") + "{\"record\": " + std::to_string(r.busy[i].record) +
             ", \"status\": " + json_string(r.busy[i].status, true) +
             ", \"node\": " + json_string(r.busy[i].node_text, true) + "}";
    out += "]},\n";
  }
  out += "  \"locks\": [";
  for (std::size_t i = 0; i < r.locks.size(); ++i) out += (i ? ", " : "") + js(r.locks[i]);
  out += "],\n  \"problems\": [";
  for (std::size_t i = 0; i < r.problems.size(); ++i) {
    const Problem& p = r.problems[i];
    out += std::string(i ? "," : "") + "\n    {\"verdict\": " + js(verdict_word(p.verdict)) +
           ", \"topic\": " + js(p.topic) + ", \"text\": " + json_string(p.text, true) +
           ", \"mend\": " + (p.mend.empty() ? std::string("null") : json_string(p.mend, true)) +
           "}";
  }
  out += "\n  ],\n";
}

}  // namespace

std::string render_check_text(const CheckReport& r) {
  std::string out = "miracheck: " + r.config_path + " (current directory " + r.current_dir + ")\n";
  append_setup_text(r, out);
  append_levels_text(r, out);
  append_users_text(r, out);
  append_nodes_text(r, out);
  out += "\nmiracheck: " + summary_line(r) + "\n";
  return out;
}

std::string render_check_json(const CheckReport& r) {
  std::string out = "{\n";
  append_setup_json(r, out);
  append_levels_json(r, out);
  append_users_json(r, out);
  append_nodes_json(r, out);
  out += "  \"summary\": {\"failures\": " + std::to_string(count_verdict(r, Verdict::kFailure)) +
         ", \"warnings\": " + std::to_string(count_verdict(r, Verdict::kWarning)) +
         ", \"notes\": " + std::to_string(count_verdict(r, Verdict::kNote)) +
         ", \"status\": " + std::to_string(check_exit_status(r)) +
         ", \"text\": " + js(summary_line(r)) + "}\n}\n";
  return out;
}

}  // namespace mira
