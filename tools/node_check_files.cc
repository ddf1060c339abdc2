/*
 * Turns the DOS paths the programs use into host paths, tests what lies there, and collects one
 * row per path in report.files and one finding per fault through problem(). file() and directory()
 * add a row that starts out as found, call resolve() first, and stop at the first test that fails,
 * so a row carries the state of that test. The index files are looked at letter by letter and then
 * folded into as few rows and problems as their states allow. check_locks() works from the rows
 * already in report.files, so it has to run after the checks that add them.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "common/bbs_profile.h"
#include "common/config.h"
#include "common/index_file.h"
#include "common/node_status.h"
#include "common/pcboard_sys.h"
#include "common/users_record.h"
#include "platform/dos_file.h"
#include "platform/host_files.h"
#include "tools/node_checker.h"

namespace mira {

// Keeps one entry per drive for the report. A path with a letter is filed under that letter, a
// path without one under "\" when the default drive applies, and a trace with neither adds
// nothing. The first path seen on a drive decides the variable and root shown.
void Checker::note_drive(const DosPathTrace& t) {
  DriveUse d;
  if (t.drive != 0) {
    d.drive = std::string(1, t.drive) + ":";
    d.variable = t.variable;
    d.root = t.root;
  } else if (t.default_drive) {
    d.drive = "\\";
    d.variable = t.variable.empty() ? "MIRA_DEFAULT_DRIVE (not set: the host's /)" : t.variable;
    d.root = t.root;
  } else {
    return;
  }
  // Later paths on a drive already listed are dropped here, so many files on C: still give a
  // single line.
  for (const DriveUse& known : report.drives)
    if (known.drive == d.drive) return;
  report.drives.push_back(d);
}

// Returns true when the path has a host path to go on with. On false the row already has its state
// and verdict and the problem is reported, so the caller must only return. Drive and host path are
// copied into the row before the error is looked at, so a failed row still shows what the trace
// found.
bool Checker::resolve(FileCheck& item, const std::string& what) {
  const DosPathTrace t = trace_dos_path(item.dos_path);
  note_drive(t);
  item.drive = drive_text(t);
  item.host_path = t.host_path;
  if (t.error == 0) return true;
  item.verdict = Verdict::kFailure;
  // An empty root together with a drive letter means that this letter has no mapping. It must be
  // tested before the plain kPathNotFound branch below, which would otherwise blame the default
  // drive for it.
  if (t.error == kPathNotFound && t.drive != 0 && t.root.empty()) {
    item.state = "drive not mapped";
    problem(Verdict::kFailure, "files",
            what + " " + item.dos_path + " is on drive " + std::string(1, t.drive) +
                ":, which no variable maps (the programs fail with error 76)",
            "set " + t.variable + "=<the host directory of drive " + std::string(1, t.drive) +
                ":>, as the DOS side sees it");
  } else if (t.error == kPathNotFound) {
    item.state = "drive not mapped";
    problem(Verdict::kFailure, "files",
            what + " " + item.dos_path + ": MIRA_DEFAULT_DRIVE names no mapped drive (error 76)",
            "set MIRA_DEFAULT_DRIVE to a drive letter that has its MIRA_DRIVE_X");
  } else if (t.error == kPathFileAccessError) {
    item.state = "two names differing only in case";
    std::string names;
    // Joins the clashing names with commas; the empty test keeps a comma from standing before the
    // first one.
    for (const std::string& n : t.case_twins) names += (names.empty() ? "" : ", ") + n;
    problem(Verdict::kFailure, "files",
            what + " " + item.dos_path + ": " + names +
                " differ only in case, and neither is written as the path is (error 75)",
            "remove or rename all but one of them");
  } else {
    item.state = "bad file name";
    problem(Verdict::kFailure, "files",
            what + " " + item.dos_path + " is not a name DOS allows (error " +
                std::to_string(t.error) + ")",
            "correct the name");
  }
  return false;
}

bool Checker::can(const std::string& host, int mode) { return host_may_access(host, mode); }

// Works on the text alone: "/bbs/USERS" gives "/bbs", "/USERS" gives "/", and "USERS" without a
// slash gives ".". The slash at position 0 needs its own case, since cutting there would leave an
// empty name.
std::string Checker::parent_of(const std::string& host) {
  const auto slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

// Adds the row for one file and returns a reference to the element in report.files, so use or copy
// it before another row is added. The verdict passed as missing applies only when the file is
// absent but its directory passes the tests; the other faults found here are failures whatever it
// says.
FileCheck& Checker::file(const std::string& what, const std::string& dos_path, Need need,
                         const std::string& use, Verdict missing, const std::string& missing_mend) {
  // The row goes in before the first test, so a path that fails early still shows in the report.
  report.files.push_back(FileCheck{what, dos_path, "", "", "found", use, Verdict::kOk});
  FileCheck& item = report.files.back();
  if (!resolve(item, what)) return item;
  const HostFileKind kind = host_file_kind(item.host_path);
  if (kind == HostFileKind::kMissing) {
    // For an absent file the directory is looked at first: a missing directory is a failure even
    // where a missing file would be a mere note.
    const std::string dir = parent_of(item.host_path);
    if (host_file_kind(dir) != HostFileKind::kDirectory) {
      item.state = "directory missing";
      item.verdict = Verdict::kFailure;
      problem(Verdict::kFailure, "files",
              what + " " + dos_path + ": its directory " + dir +
                  " does not exist (the programs fail with error 76)",
              "create the directory, or correct the path");
      return item;
    }
    // A new file needs both write and search permission on its directory. Files that are only
    // read, or that must exist already, skip this test and are reported as missing below.
    if (need == Need::kReadWriteOrNew && !can(dir, kMayWrite | kMaySearch)) {
      item.state = "missing, and its directory is not writable by this user";
      item.verdict = Verdict::kFailure;
      problem(Verdict::kFailure, "files",
              what + " " + dos_path + " is missing and cannot be created in " + dir,
              "give this user write access to " + dir);
      return item;
    }
    item.state = "missing";
    item.verdict = missing;
    // The name the programs would give it.
    const DosPathTrace created = trace_dos_path(dos_path, PathUse::kCreate);
    // The name is traced a second time for creation, because the first trace looked for an
    // existing file. If this trace fails, the host path from the first one stays in the row.
    if (created.error == 0) item.host_path = created.host_path;
    // missing_mend has two uses: in a note it ends the sentence after the semicolon, while for a
    // graver verdict it is passed on as the remedy.
    if (missing == Verdict::kNote)
      problem(Verdict::kNote, "files", what + " " + dos_path + " is missing; " + missing_mend);
    else
      problem(missing, "files", what + " " + dos_path + " is missing", missing_mend);
    return item;
  }
  if (kind == HostFileKind::kDirectory) {
    item.state = "a directory";
    item.verdict = Verdict::kFailure;
    problem(Verdict::kFailure, "files",
            what + " " + dos_path + " is a directory, not a file (error 75)",
            "remove the directory, or correct the path");
    return item;
  }
  if (kind != HostFileKind::kRegular) {
    // The state is also built into the problem text below, so its wording must read well after
    // "is". Whatever is neither a FIFO nor a socket is called a device.
    item.state = kind == HostFileKind::kFifo     ? "a FIFO"
                 : kind == HostFileKind::kSocket ? "a socket"
                                                 : "a device";
    item.verdict = Verdict::kFailure;
    problem(Verdict::kFailure, "files",
            what + " " + dos_path + " is " + item.state +
                ", not a regular file: the programs refuse it (error 75)",
            "remove it and put the file itself there");
    return item;
  }
  // Reading is tested before writing and returns at once, so a file that allows neither gives one
  // problem, not two.
  if (!can(item.host_path, kMayRead)) {
    item.state = "not readable";
    item.verdict = Verdict::kFailure;
    problem(Verdict::kFailure, "files", what + " " + dos_path + " cannot be read by this user",
            "give the user the programs run as read access to " + item.host_path);
    return item;
  }
  // Applies to each need other than kRead, so a file that may be created must also be writable
  // when it already exists.
  if (need != Need::kRead && !can(item.host_path, kMayWrite)) {
    item.state = "not writable by this user";
    item.verdict = Verdict::kFailure;
    problem(Verdict::kFailure, "files",
            what + " " + dos_path + " cannot be written by this user (" + use + ")",
            "give the user the programs run as write access to " + item.host_path);
  }
  return item;
}

// Runs on the row file() has just returned and overwrites its state and verdict when the host path
// is a link. A problem file() reported before stays in the list, so one row can have two problems.
// A row without a host path, as after a failed trace, passes through unchanged.
FileCheck& Checker::refuse_link(FileCheck& item) {
  if (item.host_path.empty() || !host_is_symlink(item.host_path)) return item;
  item.state = "a symbolic link";
  item.verdict = Verdict::kFailure;
  problem(Verdict::kFailure, "files",
          item.role + " " + item.dos_path +
              " is a symbolic link: mirabend makes this file itself and refuses a link there "
              "(error 75)",
          "remove the link");
  return item;
}

// The directory counterpart of file(), without a returned row. It asks for write and search
// permission only, as the programs make files there; permission to list the directory is not
// tested.
void Checker::directory(const std::string& what, const std::string& dos_path,
                        const std::string& use) {
  report.files.push_back(FileCheck{what, dos_path, "", "", "found", use, Verdict::kOk});
  FileCheck& item = report.files.back();
  if (!resolve(item, what)) return;
  if (host_file_kind(item.host_path) != HostFileKind::kDirectory) {
    item.state = "missing";
    item.verdict = Verdict::kFailure;
    problem(Verdict::kFailure, "files",
            what + " " + dos_path + " does not exist (the programs fail with error 76)",
            "create the directory, or correct the path");
    return;
  }
  if (!can(item.host_path, kMayWrite | kMaySearch)) {
    item.state = "not writable by this user";
    item.verdict = Verdict::kFailure;
    problem(Verdict::kFailure, "files",
            what + " " + dos_path + " is not writable by this user (" + use + ")",
            "give the user the programs run as write access to " + item.host_path);
  }
}

// The index files: one line for all of them when nothing is amiss.
void Checker::check_index_files() {
  // Both sizes are taken before the first letter. What lies behind these marks belongs to the
  // index files, so the steps below can filter or replace that tail without touching rows and
  // problems of other checks.
  const std::size_t before = report.files.size(), problems_before = report.problems.size();
  std::size_t missing = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const FileCheck& f =
        file("index file", index_file_name(run.index_prefix, letter), Need::kReadWriteOrNew,
             "read (opened read/write) by mirabend, written by miraconv", Verdict::kNote, "");
    // f refers into report.files and is used only until the next call of file() adds a row.
    if (f.state == "missing") ++missing;
    // A fault of the prefix itself is the same for every letter: once is enough.
    if (letter == 'A' && f.verdict == Verdict::kFailure && f.state != "not readable" &&
        f.state != "not writable by this user" && f.state != "a directory")
      break;
  }
  // A missing file still counts as fine here, because the bridge can do without some letters; the
  // summary row tells how many there are.
  const bool all_fine = std::all_of(
      report.files.begin() + static_cast<long>(before), report.files.end(),
      [](const FileCheck& f) { return f.verdict == Verdict::kOk || f.state == "missing"; });
  // Missing files were each noted; one note below says it for all of them.
  report.problems.erase(
      std::remove_if(report.problems.begin() + static_cast<long>(problems_before),
                     report.problems.end(),
                     [](const Problem& p) { return p.verdict == Verdict::kNote; }),
      report.problems.end());
  if (all_fine) {
    // The summary starts as a copy of the row for letter A, so it keeps that row's drive and use.
    // The copy must be made before the resize below removes the row.
    FileCheck all = report.files[before];
    all.role = "index files";
    all.dos_path = run.index_prefix + "PCBNDX.A .. PCBNDX.Z";
    all.host_path = parent_of(all.host_path) + "/PCBNDX.?";
    // With three files missing this gives "23 of 26 found" and a note; with none missing it is
    // fine, and with all 26 missing it is a failure.
    all.state = missing == 0 ? "found" : std::to_string(26 - missing) + " of 26 found";
    all.verdict = missing == 0 ? Verdict::kOk : missing == 26 ? Verdict::kFailure : Verdict::kNote;
    report.files.resize(before);
    report.files.push_back(all);
  } else if (const std::size_t checked = report.files.size() - before;
             checked > 1 && std::all_of(report.files.begin() + static_cast<long>(before),
                                        report.files.end(), [&](const FileCheck& f) {
                                          return f.state == report.files[before].state &&
                                                 f.verdict == report.files[before].verdict;
                                        })) {
    // One cause for every letter (an unwritable directory or board): one
    // line for the files and one problem, not 26 of each.
    FileCheck all = report.files[before];
    const std::string one_dos = all.dos_path, one_host = all.host_path;
    all.role = "index files";
    all.dos_path = run.index_prefix + "PCBNDX.A .. PCBNDX.Z";
    all.host_path = parent_of(one_host) + "/PCBNDX.?";
    report.files.resize(before);
    report.files.push_back(all);
    if (report.problems.size() > problems_before) {
      // Letter A's problem stands for the rest. Its text and remedy name that one file, so both
      // names are exchanged for the pattern and the others are then cut off.
      Problem shared = report.problems[problems_before];
      const auto replace = [](std::string& text, const std::string& from, const std::string& to) {
        // Only the first occurrence is exchanged, and a text without it stays as it was. The test
        // for an empty name matters because find() reports an empty string at position 0, which
        // would put the pattern in front of the text.
        if (const std::size_t at = text.find(from); at != std::string::npos && !from.empty())
          text.replace(at, from.size(), to);
      };
      replace(shared.text, "index file " + one_dos,
              "index files " + all.dos_path + " (all " + std::to_string(checked) + ")");
      replace(shared.mend, one_host, all.host_path);
      report.problems.resize(problems_before);
      report.problems.push_back(shared);
    }
  } else {
    // The letters differ, so each row that is not fine stays, missing ones included, and only the
    // fine ones are dropped.
    report.files.erase(
        std::remove_if(report.files.begin() + static_cast<long>(before), report.files.end(),
                       [](const FileCheck& f) { return f.verdict == Verdict::kOk; }),
        report.files.end());
  }
  // If the loop stopped at letter A, missing is still 0 and neither message appears, so the fault
  // of the prefix is reported alone.
  if (missing == 26)
    problem(Verdict::kFailure, "files",
            "no index file " + run.index_prefix + "PCBNDX.? exists: the bridge finds no caller",
            "run " + miraconv() + " for the first conversion");
  else if (missing > 0)
    problem(Verdict::kNote, "files",
            std::to_string(missing) +
                " index files are missing; the bridge creates an empty one when a caller's "
                "initial needs it, miraconv writes all 26");
}

void Checker::check_own_files() {
  // data_name and log_name are used only when names_ok says they could be formed; otherwise
  // node_data is not set here.
  if (names_ok) {
    // A data name without a directory part gives an empty string, and the root "\" is checked in
    // its place.
    const std::string work = directory_of(data_name);
    directory("work directory", work.empty() ? "\\" : work,
              "mirabend writes the node data file and the activity log there");
    // The row is copied into the member after the link test, so the copy has the final verdict and
    // does not depend on report.files growing later. check_contents() uses it to decide whether
    // the node data can be read.
    node_data =
        refuse_link(file("node data file", data_name, Need::kReadWriteOrNew,
                         "written by mirabend, read by mirabend and miraback", Verdict::kNote,
                         "mirabend creates it at the first call (and says so)"));
    refuse_link(file("activity log", log_name, Need::kReadWriteOrNew, "appended to by mirabend",
                     Verdict::kNote, "mirabend creates it at the first call"));
  }
}

// A host directory: the flag files' names are relative to it.
void Checker::check_current_directory() {
  // The path is a host path already, so no DOS trace is made. The row is built aside and added at
  // the end, once its verdict is settled.
  FileCheck cwd_item{"current directory",
                     ".",
                     report.current_dir,
                     "current directory",
                     "found",
                     "mirabend leaves its flag files here; run miracheck where the door batch "
                     "runs mirabend",
                     Verdict::kOk};
  if (!can(report.current_dir, kMayWrite | kMaySearch)) {
    cwd_item.state = "not writable by this user";
    cwd_item.verdict = Verdict::kFailure;
    problem(Verdict::kFailure, "files",
            "the current directory " + report.current_dir +
                " is not writable by this user: mirabend cannot leave its flag files",
            "run the door batch in the node's own directory, writable by the user it runs as");
  }
  report.files.push_back(cwd_item);
}
// Looks for two kinds of locks: a file held open exclusively as a whole, and locks on single
// records. What is found is a warning, since a lock may be gone a moment later.
void Checker::check_locks() {
  // Each file the bridge locks a record of, with the record it locks.
  struct Lockable {
    std::string role, path;
    // The record size in bytes that turns byte ranges into record numbers. 0 means that only the
    // exclusive open is tested.
    int length;
  };
  std::vector<Lockable> files;
  for (const FileCheck& f : report.files) {
    // Files not found, and rows without a host path, cannot be opened and are left out.
    if (!found(f) || f.host_path.empty()) continue;
    // The size is chosen by the role text, so these strings must match the ones the rows were
    // added with. A role not named here keeps 0.
    int length = 0;
    if (f.role == "drop file")
      length = bbs_profile(run.bbs_type).lastus_size;  // 0 for RBBS's DORINFO text
    else if (f.role == "users file")
      length = kUsersRecordSize;
    else if (f.role == "node status file")
      length = kNodeStatusSize;
    else if (f.role == "PCBOARD.SYS")
      length = kPcboardSysSize;
    else if (f.role == "BBS user file")
      length = bbs_user_record_size(run.bbs_type);
    // Directories have no records, and the folded index row has a pattern for a path that no open
    // would accept. The index files are added one by one below instead.
    if (f.role == "work directory" || f.role == "current directory" ||
        f.role == "users file directory" || f.role == "index files")
      continue;
    files.push_back(Lockable{f.role, f.dos_path, length});
  }
  // miraconv's update opens the index files exclusively while it runs.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // The try block stands inside the loop, so an error for one letter skips that letter only.
    try {
      const std::string name = index_file_name(run.index_prefix, letter);
      if (file_exists(name)) files.push_back(Lockable{"index file", name, 0});
    } catch (const RunError&) {
    }
  }
  for (const Lockable& l : files) {
    try {
      // Opened for input and shared, as the test is meant to look at files other programs are
      // using.
      DosFile f = open_dos_file(l.path, OpenMode::kInput, Share::kShared, l.length);
      if (exclusive_open_held(f)) {
        report.locks.push_back(l.role + " " + l.path + ": open exclusively by another program");
        problem(Verdict::kWarning, "locks",
                l.role + " " + l.path +
                    " is open exclusively by another program now (miraconv's update?): the "
                    "programs fail with error 70 until it closes it",
                "wait until that program ends");
      }
      // Besides choosing the files with records, this test keeps the divisions below from dividing
      // by zero.
      if (l.length > 0) {
        for (const HeldLock& h : record_locks_held(f)) {
          // Byte offsets count from 0 and records from 1. With a record size of 100, a lock of 100
          // bytes at offset 200 gives 200/100+1 = 3 and 299/100+1 = 3, so record 3; a lock of 200
          // bytes there gives records 3 to 4. The -1 takes the last locked byte, without which a
          // lock ending on a boundary would claim the next record.
          const long first = static_cast<long>(h.start / static_cast<std::uint64_t>(l.length)) + 1;
          const long last =
              static_cast<long>((h.start + h.length - 1) / static_cast<std::uint64_t>(l.length)) +
              1;
          const std::string which =
              first == last ? "record " + std::to_string(first)
                            : "records " + std::to_string(first) + " to " + std::to_string(last);
          // A process number of 0 or less names no process, so the text stays general.
          const std::string who =
              h.pid > 0 ? "process " + std::to_string(h.pid) : "another program";
          report.locks.push_back(l.role + " " + l.path + ": " + which + " locked by " + who);
          problem(Verdict::kWarning, "locks",
                  l.role + " " + l.path + ": " + which + " is locked by " + who +
                      " now: mirabend waits up to five seconds for it in multi-node operation "
                      "and fails with error 70 otherwise",
                  "nothing, when a node is using it; a lock that stays belongs to a program that "
                  "hangs");
        }
      }
      close_dos_file(f);
    } catch (const RunError&) {
      // The file went meanwhile; the files section has said what it could.
    }
  }
}

}  // namespace mira
