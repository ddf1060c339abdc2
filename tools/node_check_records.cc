/*
 * Reads the records of the files found and checks them against each other: the BBS user file
 * against the users file by position, both against the index, and the levels in use against PWRD.
 * check_contents() is the entry and sets the order, because check_users() gathers the levels
 * check_pwrd() needs and the record count check_node_data() compares with. Names are put through
 * index_key() on both sides before they are compared. The user, PWRD and node files are read
 * inside attempt(), and a false result ends the check that depends on the data.
 */
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/dorinfo.h"
#include "common/drop_file.h"
#include "common/index_file.h"
#include "common/index_lookup.h"
#include "common/node_names.h"
#include "common/node_status.h"
#include "common/pwrd.h"
#include "common/text.h"
#include "common/users_record.h"
#include "platform/dos_file.h"
#include "tools/node_checker.h"

namespace mira {

// Counts one caller at a level; negative levels are ignored. The entry is made at the first
// caller, and the old count is 0 only then, so the example remains the first name seen.
void Checker::count_level(int level, const std::string& name) {
  if (level < 0) return;
  LevelInUse& l = levels[level];
  l.level = level;
  if (l.users++ == 0) l.example = name;
}

// Needs report.levels filled beforehand, since it marks each of those levels as having an entry or
// not.
void Checker::check_pwrd(const FileCheck& pwrd) {
  // The bridge's own reading and lookup, for every level a users record can
  // hold: the file read once, as a call reads it.
  const bool ok = attempt("pwrd",
                          "PWRD " + pwrd.dos_path +
                              " is empty or has a line of fewer than "
                              "four fields",
                          "write one line per level: password,level,minutes,kilobytes", [&] {
                            const std::vector<PwrdEntry> entries = read_pwrd(run.pwrd_path);
                            for (int level = 0; level <= 255; ++level) {
                              const PwrdAllowance a = pwrd_allowance(entries, level);
                              // Only levels with minutes are listed. A level whose allowance comes
                              // to 0 minutes therefore counts as having no entry in the loop
                              // below.
                              if (a.minutes != 0)
                                report.pwrd.push_back(PwrdLevel{level, a.minutes, a.download_kb});
                            }
                          });
  report.pwrd_read = ok;
  if (!ok) return;
  // Taken by reference, so that has_entry is stored in the report itself.
  for (LevelInUse& l : report.levels) {
    l.has_entry = std::any_of(report.pwrd.begin(), report.pwrd.end(),
                              [&](const PwrdLevel& p) { return p.level == l.level; });
    if (l.has_entry) continue;
    problem(Verdict::kFailure, "pwrd",
            "PWRD has no entry for security level " + std::to_string(l.level) + ", which " +
                std::to_string(l.users) + (l.users == 1 ? " caller has" : " callers have") + " (" +
                trim_right_blanks(l.example) + (l.users > 1 ? ", ..." : "") + "): they get " +
                std::to_string(kFallbackTimeLimit) + " minutes and a warning",
            "add a line for level " + std::to_string(l.level) + " to PWRD: password," +
                std::to_string(l.level) + ",minutes,kilobytes");
  }
}

// Gives the name and level the bridge would work with, by putting a BBS user record through the
// same take functions as a drop file. The vector must hold a whole record of the given type,
// because the fields are read at fixed places without a length check here.
BbsCaller caller_of(BbsType type, const std::vector<std::uint8_t>& user) {
  CheckedNode r;
  r.bbs_type = type;
  switch (type) {
    case BbsType::kOpus110: {
      // The user record forms the start of the buffer and the rest stays zero, so
      // take_opus_values() can read a full-sized one. The record must not be longer than
      // kOpusLastusSize, or the copy would run past the end.
      std::vector<std::uint8_t> lastus(kOpusLastusSize, 0);
      std::copy(user.begin(), user.end(), lastus.begin());
      take_opus_values(lastus.data(), r);
      break;
    }
    case BbsType::kMax100:
    case BbsType::kMax102:
      take_maximus_values(user.data(), r);
      break;
    case BbsType::kRbbs172: {
      // RBBS writes the first word of the name and the rest on lines 7 and 8
      // of the door information file, and the level on line 11.
      const std::string name = trim_blanks(get_text(user.data(), kRbbsName));
      // Split at the first blank: "A B C" gives "A" and "B C". Without a blank, npos as the length
      // takes the whole name as the first word, and the second line is empty.
      const auto blank = name.find(' ');
      DorinfoLines lines;
      lines[kDorinfoFirstName] = name.substr(0, blank);
      lines[kDorinfoLastName] = blank == std::string::npos ? "" : name.substr(blank + 1);
      // The level is a binary number in the user record but text in the door information file, so
      // it is written out in decimal before the lines are taken.
      lines[kDorinfoSecurity] = decimal_text(get_i16(user.data(), kRbbsSecurity));
      take_rbbs_values(lines, r);
      break;
    }
    case BbsType::kNone:
      break;
  }
  return BbsCaller{index_key(r.caller_name), refreshed_security_level(r)};
}

// Works in stages, each needing the one before: read the BBS users, count levels and duplicates,
// read the users file, then compare. A BBS type without a user record size ends it at once, and a
// failed read ends it before any figure from that file is stored.
void Checker::check_users(const FileCheck& users_file, const FileCheck& bbs_file) {
  const int size = bbs_user_record_size(run.bbs_type);
  if (size == 0) return;
  std::vector<BbsCaller> callers;
  if (!attempt("users", "the BBS user file " + bbs_file.dos_path + " cannot be read", "", [&] {
        DosFile f = open_dos_file(run.bbs_file_path, OpenMode::kInput, Share::kShared, size);
        const long n = record_count(f);
        std::vector<std::uint8_t> rec(static_cast<std::size_t>(size));
        // Record numbers start at 1, so callers[i] is BBS user i+1. The comparisons further down
        // rest on this, so no record may be skipped here.
        for (long k = 1; k <= n; ++k) {
          read_record(f, k, rec.data());
          callers.push_back(caller_of(run.bbs_type, rec));
        }
        close_dos_file(f);
      }))
    return;
  report.bbs_records = static_cast<long>(callers.size());

  // The levels the callers will have.
  for (const BbsCaller& c : callers) count_level(c.level, c.name);

  // Duplicate names: the lookup always finds the first.
  std::map<std::string, long> first_of;
  for (std::size_t i = 0; i < callers.size(); ++i) {
    // emplace() leaves an existing entry alone, so it->second stays the first record with the
    // name. A name at records 3, 7 and 9 gives two findings, 7 and 9, both pointing to 3.
    const auto [it, fresh] = first_of.emplace(callers[i].name, static_cast<long>(i + 1));
    if (!fresh)
      report.duplicates.push_back(
          UserFinding{static_cast<long>(i + 1), callers[i].name, it->second});
  }
  for (const UserFinding& d : report.duplicates)
    problem(Verdict::kFailure, "users",
            "BBS user " + std::to_string(d.record) + " " + trim_right_blanks(d.name) +
                " has the name of BBS user " + std::to_string(d.found) +
                ": the bridge always finds the first",
            "rename or delete one of them on the BBS, then run " + miraconv(" UPDT"));

  // Levels and duplicates need only the BBS file and are done by now; what follows needs both
  // files.
  if (!found(users_file)) return;
  std::vector<std::string> names;  // of each users record, as the index holds them
  if (!attempt("users", "the users file " + users_file.dos_path + " cannot be read", "", [&] {
        DosFile f =
            open_dos_file(run.users_path, OpenMode::kInput, Share::kShared, kUsersRecordSize);
        const long n = record_count(f);
        for (long k = 1; k <= n; ++k) {
          const UsersRecord rec = read_users_record(f, k);
          // Brought to the same form as the callers' names, otherwise equal names could differ in
          // the comparison by position.
          names.push_back(index_key(get_text(rec.bytes.data(), kUserName)));
        }
        close_dos_file(f);
      }))
    return;
  report.users_records = static_cast<long>(names.size());
  const long bbs = report.bbs_records, users = report.users_records;
  if (users > bbs) {
    // With 120 users records and 115 BBS users, beyond is 5.
    report.beyond = users - bbs;
    problem(Verdict::kFailure, "users",
            "the users file has " + std::to_string(users) + " records, the BBS user file " +
                std::to_string(bbs) +
                ": users were deleted from the BBS since the users file "
                "was built, and records no longer belong to the same user",
            "run " + miraconv(" UPDT") + " with no node in the door");
  }

  check_findings(callers, names, read_index());
}

// The index as every program reads it: each key's first entry, one file
// per letter.
std::map<char, IndexNames> Checker::read_index() {
  // A letter without a readable file has no element in the map, which check_findings() takes as no
  // entry for its callers.
  std::map<char, IndexNames> index;
  long entries = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    try {
      const std::string name = index_file_name(run.index_prefix, letter);
      if (!file_exists(name)) continue;
      DosFile f = open_dos_file(name, OpenMode::kInput, Share::kShared, kIndexEntrySize);
      // Counts the records in the files, so a name entered twice counts twice here, although a
      // lookup uses only its first entry.
      entries += record_count(f);
      index[letter] = read_index_names(f);
      close_dos_file(f);
    } catch (const RunError&) {
      // The files section has said why the file cannot be read; its
      // callers count as not found.
    }
  }
  report.index_entries = entries;
  return index;
}

// Asks two separate things of each caller: whether the users record of the same number holds the
// same name, and which record the index leads to. One caller can fail both. report.bbs_records and
// report.users_records must be set from these same lists.
void Checker::check_findings(const std::vector<BbsCaller>& callers,
                             const std::vector<std::string>& names,
                             const std::map<char, IndexNames>& index) {
  const long bbs = report.bbs_records, users = report.users_records;
  long renamed = 0, missing_new = 0;
  for (std::size_t i = 0; i < callers.size(); ++i) {
    const long record = static_cast<long>(i + 1);
    const std::string& search = callers[i].name;
    // The range test must come first, because names has only as many elements as there are users
    // records.
    if (record <= users && names[i] != search) {
      ++renamed;
      report.renamed.push_back(UserFinding{record, search, -1});
    }
    long hit = -1;
    // The name's own letter chooses the file. If that file was not read, hit stays -1 and the
    // caller counts as not found.
    const auto file = index.find(index_letter(search));
    if (file != index.end()) hit = first_entry_named(file->second, search);
    if (hit > users) hit = -1;  // a stale entry: the bridge counts it as not found
    if (hit < 0) {
      report.no_entry.push_back(UserFinding{record, search, -1});
      // Callers past the end of the users file are counted apart, since they are merely new. With
      // 100 users records and 103 BBS users, records 101 to 103 without an entry fall here.
      if (record > users) ++missing_new;
    } else if (hit != record) {
      report.other_record.push_back(UserFinding{record, search, hit});
    }
  }
  // When the users file is the longer one, check_users() has already reported the deletion, and
  // this second message for the same cause is left out. The findings stay in report.renamed.
  if (renamed > 0 && users <= bbs)
    problem(Verdict::kFailure, "users",
            std::to_string(renamed) +
                " users records hold another name than the BBS user of "
                "the same number (first: record " +
                std::to_string(report.renamed.front().record) + ", BBS user " +
                trim_right_blanks(report.renamed.front().name) +
                "): users were deleted from the BBS since the users file was built",
            "run " + miraconv(" UPDT") + " with no node in the door");
  // What remains are callers who have a users record but no usable index entry: 5 without an
  // entry, 3 of them new, leaves 2.
  const long old_missing = static_cast<long>(report.no_entry.size()) - missing_new;
  if (missing_new > 0)
    problem(Verdict::kWarning, "users",
            std::to_string(missing_new) + " BBS users are newer than the users file (records " +
                std::to_string(users + 1) + " to " + std::to_string(bbs) +
                "): the bridge does not find them and sends them back to the BBS",
            "run " + miraconv(" MID") + " (the nightly event does)");
  if (old_missing > 0) {
    // Cannot stay null: old_missing above 0 means that no_entry holds at least one record within
    // the users file, and the loop stops at the first such one.
    const UserFinding* first = nullptr;
    for (const UserFinding& u : report.no_entry)
      if (u.record <= users) {
        first = &u;
        break;
      }
    problem(Verdict::kFailure, "users",
            std::to_string(old_missing) +
                " BBS users have no index entry the bridge finds (first: " +
                std::to_string(first->record) + " " + trim_right_blanks(first->name) +
                "): the bridge sends them back to the BBS",
            "run " + miraconv(" MID"));
  }
  if (!report.other_record.empty()) {
    const UserFinding& u = report.other_record.front();
    problem(Verdict::kFailure, "users",
            std::to_string(report.other_record.size()) +
                " BBS users are found at another users record (first: BBS user " +
                std::to_string(u.record) + " " + trim_right_blanks(u.name) + " finds record " +
                std::to_string(u.found) + "): they get another user's PCBoard record",
            report.duplicates.empty()
                ? "run " + miraconv(" UPDT") + " with no node in the door"
                : "give the users different names, then run " + miraconv(" UPDT"));
  }
}

// The contents of the files found, once every file has been looked at.
void Checker::check_contents(const FileCheck& bbs_file, const FileCheck& users,
                             const FileCheck& pwrd, const FileCheck& status) {
  // Goes first because it fills levels. Without a BBS user file the levels may come from the drop
  // file's caller alone.
  if (found(bbs_file)) check_users(users, bbs_file);
  // The drop file's caller may have a level no BBS user has yet.
  if (!run.caller_name.empty()) {
    const int level = refreshed_security_level(run);
    // Counted only when the level is new, so a caller who is also in the BBS user file is not
    // counted twice.
    if (!levels.contains(level)) count_level(level, run.caller_name);
  }
  // The levels must be copied before check_pwrd() runs, as it works on report.levels and not on
  // the map.
  for (const auto& [level, l] : levels) report.levels.push_back(l);
  if (found(pwrd)) check_pwrd(pwrd);
  if (found(status)) check_node_status(status);
  if (found(node_data)) check_node_data(node_data);
  check_locks();
}
void Checker::check_node_status(const FileCheck& status) {
  // The result is not needed: if reading fails, the loop below goes over the busy records gathered
  // up to then.
  attempt("nodes", "the node status file " + status.dos_path + " cannot be read", "", [&] {
    DosFile f =
        open_dos_file(run.node_status_path, OpenMode::kInput, Share::kShared, kNodeStatusSize);
    const long n = record_count(f);
    report.node_records = n;
    NodeStatusRecord rec;
    for (long k = 1; k <= n; ++k) {
      read_record(f, k, rec.bytes.data());
      const std::string text = get_text(rec.bytes.data(), kNodeStatusText);
      // A record whose status is blank, or starts with a NUL, is a free node. The text is cut
      // before trimming, so bytes behind the NUL cannot make it look busy.
      if (trim_blanks(cut_at_nul(text)).empty()) continue;
      report.busy.push_back(BusyNode{k, text, get_text(rec.bytes.data(), kNodeText)});
    }
    close_dos_file(f);
  });
  // The node number is text, so it is converted and rounded, a half going to the even number
  // ("2.5" gives 2), before the record number is worked out.
  const long own =
      node_status_record_number(static_cast<long>(round_half_even(numeric_value(run.node_number))));
  // A mark on this node's own record may be left over from a call and is a warning; on other nodes
  // it is normal operation and only a note.
  for (const BusyNode& b : report.busy)
    problem(b.record == own ? Verdict::kWarning : Verdict::kNote, "nodes",
            "node status record " + std::to_string(b.record) + " is marked " + quoted(b.status) +
                (b.record == own ? " (this node): a call is in the bridge or the door, or one "
                                   "ended without miraback"
                                 : ": that node is in the bridge or the door"),
            b.record == own ? "when no call is on this node, run miraback after the door, or "
                              "leave it: the next call marks the record anew"
                            : "");
}

// Expects two fields, the users record number and the date. Fewer end the check, since the lines
// below use fields[0] and fields[1].
void Checker::check_node_data(const FileCheck& data) {
  std::vector<std::string> fields;
  if (!attempt("nodes", "the node data file " + data.dos_path + " cannot be read", "",
               [&] { fields = read_node_data_file(data.dos_path); }))
    return;
  if (fields.size() < 2) {
    value("node data", fields.empty() ? "(empty)" : fields[0], "the node data file");
    problem(Verdict::kFailure, "nodes",
            "the node data file " + data.dos_path + " holds " +
                (fields.empty() ? std::string("nothing") : "one line only") +
                ": mirabend warns that it has errors, and miraback fails on it",
            "delete it: mirabend creates it anew at the next call");
    return;
  }
  value("node data", "users record " + fields[0] + ", " + fields[1],
        "the caller last handed to the door on this node, and the date");
  const double record = round_half_even(numeric_value(fields[0]));
  // A negative count means that the users file was not read, so there is nothing to compare with.
  // The comparison is made in double, so a huge number in the file need not fit into a long.
  if (report.users_records >= 0 && record > static_cast<double>(report.users_records))
    problem(Verdict::kNote, "nodes",
            "the node data file names users record " + fields[0] + ", beyond the users file's " +
                std::to_string(report.users_records) +
                " records: mirabend leaves the previous caller's record alone");
}

}  // namespace mira
