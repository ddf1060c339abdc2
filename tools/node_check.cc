#include "tools/node_check.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>

#include "bridge/drop_files.h"
#include "bridge/pcboard_sys_file.h"
#include "bridge/user_lookup.h"
#include "common/config.h"
#include "common/dorinfo.h"
#include "common/index_file.h"
#include "common/index_lookup.h"
#include "common/node_names.h"
#include "common/node_settings.h"
#include "common/node_status.h"
#include "common/pcboard_dat.h"
#include "common/pcboard_sys.h"
#include "common/text.h"
#include "common/users_record.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/host_files.h"
#include "platform/run_error.h"
#include "platform/text_file.h"

namespace mira {
namespace {

constexpr const char* kAll = "mirabend, miraconv, miraback";

// What a program does with a file, for the state a check asks of it.
enum class Need {
  kRead,            // opened for reading; must exist
  kReadWrite,       // opened for reading and writing; must exist
  kReadWriteOrNew,  // opened for reading and writing, created when missing
};

struct Checker {
  CheckReport report;
  BridgeRun run;
  std::string config_word;  // the -c word, for the mends
  bool multi_word = false;  // MULTI on the command line
  PcboardDat dat;           // as the programs read it
  std::map<int, LevelInUse> levels;

  void problem(Verdict v, const char* topic, std::string text, std::string mend = {}) {
    report.problems.push_back(Problem{v, topic, std::move(text), std::move(mend)});
  }
  void value(std::string name, std::string v, std::string source = {}) {
    report.values.push_back(NamedValue{std::move(name), std::move(v), std::move(source)});
  }
  std::string miraconv(const char* words = "") const {
    return std::string("miraconv '") + config_word + "'" + words;
  }

  void note_drive(const DosPathTrace& t) {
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
    for (const DriveUse& known : report.drives)
      if (known.drive == d.drive) return;
    report.drives.push_back(d);
  }

  static std::string drive_text(const DosPathTrace& t) {
    if (t.drive != 0)
      return std::string(1, t.drive) + ": " + t.variable + (t.root.empty() ? " (not set)" : "");
    if (t.default_drive) return "root of the current drive";
    return "current directory";
  }

  // Resolves a path and sets the item's state when the path itself is at
  // fault; true when it resolved.
  bool resolve(FileCheck& item, const std::string& what) {
    const DosPathTrace t = trace_dos_path(item.dos_path);
    note_drive(t);
    item.drive = drive_text(t);
    item.host_path = t.host_path;
    if (t.error == 0) return true;
    item.verdict = Verdict::kFailure;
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

  static bool can(const std::string& host, int mode) { return host_may_access(host, mode); }

  static std::string parent_of(const std::string& host) {
    const auto slash = host.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : host.substr(0, slash);
  }

  // Checks a file the programs open. `missing` is what a missing file means
  // (kNote: the programs create it), `missing_mend` what to do then.
  FileCheck& file(const std::string& what, const std::string& dos_path, Need need,
                  const std::string& use, Verdict missing = Verdict::kFailure,
                  const std::string& missing_mend = {}) {
    report.files.push_back(FileCheck{what, dos_path, "", "", "found", use, Verdict::kOk});
    FileCheck& item = report.files.back();
    if (!resolve(item, what)) return item;
    const HostFileKind kind = host_file_kind(item.host_path);
    if (kind == HostFileKind::kMissing) {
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
      if (created.error == 0) item.host_path = created.host_path;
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
    if (!can(item.host_path, kMayRead)) {
      item.state = "not readable";
      item.verdict = Verdict::kFailure;
      problem(Verdict::kFailure, "files", what + " " + dos_path + " cannot be read by this user",
              "give the user the programs run as read access to " + item.host_path);
      return item;
    }
    if (need != Need::kRead && !can(item.host_path, kMayWrite)) {
      item.state = "not writable by this user";
      item.verdict = Verdict::kFailure;
      problem(Verdict::kFailure, "files",
              what + " " + dos_path + " cannot be written by this user (" + use + ")",
              "give the user the programs run as write access to " + item.host_path);
    }
    return item;
  }

  // One of the bridge's own per-node files, which it makes and replaces
  // without following a link: a link at its name is an error.
  FileCheck& refuse_link(FileCheck& item) {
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

  // A directory the programs create files in.
  void directory(const std::string& what, const std::string& dos_path, const std::string& use) {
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

  bool found(const FileCheck& f) const { return f.state == "found"; }

  // Runs a read and turns its error into a failure.
  template <typename Op>
  bool attempt(const char* topic, const std::string& what, const std::string& mend, Op op) {
    try {
      op();
      return true;
    } catch (const RunError& e) {
      // A file of the wrong kind (a FIFO, a device, a link, a file far too
      // large) is named with what stands there, not taken for bad contents.
      std::string said = error_file_line(e);
      if (!said.empty() && said.back() == '.') said.pop_back();
      problem(Verdict::kFailure, topic,
              (e.cause.empty() ? what : said) + " (the programs fail with error " +
                  std::to_string(e.number) + ")",
              e.cause.empty() ? mend : "put the file itself there");
      return false;
    }
  }

  void check();
  void check_config_values();
  bool check_pcboard_dat(const FileCheck& dat);
  void check_drop_file(const FileCheck& drop);
  void check_line();
  void name_other_drop_files(const FileCheck& drop);
  void count_level(int level, const std::string& name);
  void check_pwrd(const FileCheck& pwrd);
  void check_users(const FileCheck& users_file, const FileCheck& bbs_file);
  void check_node_status(const FileCheck& status);
  void check_node_data(const FileCheck& data);
  FileCheck node_data;
  void check_locks();
};

const char* type_title(BbsType t) {
  switch (t) {
    case BbsType::kOpus110:
      return "OPUS 1.10";
    case BbsType::kMax100:
      return "Maximus 1.00";
    case BbsType::kMax102:
      return "Maximus 1.02";
    case BbsType::kRbbs172:
      return "RBBS 17.2";
    case BbsType::kNone:
      break;
  }
  return "none";
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

bool is_number_text(const std::string& line) {
  const std::string t = trim_blanks(line);
  std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  if (i >= t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// The host device of COM port n, as the bridge's line layer names it:
// MIRA_COM<n>, else /dev/ttyS<n-1> for ports 1 to 4.
std::string com_device(int port, std::string& variable) {
  variable = "MIRA_COM" + std::to_string(port);
  const char* named = std::getenv(variable.c_str());
  if (named != nullptr && *named != '\0') return named;
  if (port >= 1 && port <= 4) return "/dev/ttyS" + std::to_string(port - 1);
  return "";
}

void Checker::check() {
  report.current_dir = current_directory();
  report.config_path = run.config_path;

  const FileCheck config =
      file("configuration file", run.config_path, Need::kRead, "read by " + std::string(kAll),
           Verdict::kFailure, "write it: four lines, as docs/INSTALL.md says");
  if (!found(config)) return;
  if (!attempt("values", "the configuration file " + run.config_path + " has fewer than four lines",
               "write its four lines: work directory, BBS user file, PCBOARD.DAT, BBS type",
               [&] { read_configuration(run); }))
    return;
  derive_directories(run);
  choose_bbs_type(run);
  check_config_values();

  const FileCheck bbs_file =
      file("BBS user file", run.bbs_file_path,
           run.bbs_type == BbsType::kRbbs172 ? Need::kReadWrite : Need::kRead,
           run.bbs_type == BbsType::kRbbs172 ? "read by miraconv, written by miraback"
                                             : "read by miraconv, tested by miraback",
           Verdict::kFailure, "correct configuration line 2");
  const FileCheck dat_file =
      file("PCBOARD.DAT", run.pcboard_dat_path, Need::kRead, "read by " + std::string(kAll),
           Verdict::kFailure, "correct configuration line 3");
  if (!found(dat_file) || !check_pcboard_dat(dat_file)) return;

  // The names the bridge builds, from the values it took.
  const std::string node = run.node_number;
  value("node number", node.empty() ? "(none)" : node,
        report.dat_lines >= 91 ? "PCBOARD.DAT line 91 " + quoted(run.node_number)
                               : "PCBOARD.DAT ends before line 91");
  if (report.dat_lines >= 90)
    value("multi-node flag", std::to_string(flag_value(run.multi_node)),
          "PCBOARD.DAT line 90" + std::string(multi_word ? ", over the MULTI word" : ""));
  else
    value("multi-node flag", std::to_string(flag_value(run.multi_node)),
          multi_word ? "the MULTI word (PCBOARD.DAT ends before line 90)"
                     : "no MULTI word, and PCBOARD.DAT ends before line 90");
  std::string data_name, log_name;
  const bool names_ok =
      attempt("values", "the node number " + quoted(node) + " holds a character DOS does not allow",
              "correct PCBOARD.DAT line 91", [&] {
                run.node_tag = node_tag(run.bbs_type, run.node_number, run.multi_node);
                data_name = node_data_file_path(run.work_dir, run.node_number);
                log_name = log_file_path(run.work_dir, run.node_number);
              });
  if (names_ok) {
    value("node tag", run.node_tag.empty() ? "(none)" : run.node_tag,
          run.bbs_type == BbsType::kRbbs172   ? "RBBS: none"
          : run.bbs_type == BbsType::kOpus110 ? "the node number (\"er\" for node 0)"
                                              : "the node number (\"er\" with the multi-node "
                                                "flag 0)");
    const std::string flags = upper_ascii("MIRABE" + run.node_tag);
    value("flag files", flags + ".GO, " + flags + ".RET, " + flags + ".ERR",
          "written by mirabend in its current directory");
  }
  const std::string sys_name = pcboard_sys_path(run.pcboard_dir);
  if (names_ok) {
    value("node data file", data_name, "configuration line 1 and the node number");
    value("activity log", log_name, "configuration line 1 and the node number");
  }
  value("PCBOARD.SYS", sys_name, "the directory of PCBOARD.DAT");

  FileCheck drop{};
  if (run.bbs_type != BbsType::kNone && names_ok) {
    const std::string drop_name =
        drop_file_path(run.bbs_type, run.bbs_dir, run.node_number, run.multi_node);
    value("drop file", drop_name, "the BBS directory, the node tag or number");
    const bool rbbs = run.bbs_type == BbsType::kRbbs172;
    drop = file(
        "drop file", drop_name, rbbs ? Need::kRead : Need::kReadWrite,
        rbbs ? "read by mirabend" : "read (opened read/write) by mirabend, written by miraback",
        Verdict::kFailure,
        "the BBS writes it for the caller of the door; see that its name and directory are "
        "the ones the BBS uses (configuration line 2, PCBOARD.DAT line 91" +
            std::string(rbbs ? ")" : ", and line 90 for Maximus)"));
    if (found(drop)) check_drop_file(drop);
    if (drop.state == "missing") name_other_drop_files(drop);
  }
  choose_port_and_flow(run);
  check_line();

  const std::string flow = run.flow_word.empty() ? "none" : run.flow_word;
  value("flow control", flow + " (code " + std::to_string(static_cast<int>(run.flow_code)) + ")",
        "the flow word of mirabend's command line, PCBOARD.DAT line 57 " +
            quoted(dat.line[kDatCtsOff]));
  value("locked port speed", run.locked_port_speed.empty() ? "(none)" : run.locked_port_speed,
        "PCBOARD.DAT lines 53 and 54");

  // The files of the PCBoard side.
  const FileCheck pwrd =
      file("PWRD", run.pwrd_path, Need::kRead, "read by mirabend", Verdict::kFailure,
           "write PWRD (PCBOARD.DAT line 32): one line per security level, "
           "password,level,minutes,kilobytes");
  const FileCheck users =
      file("users file", run.users_path, Need::kReadWrite,
           "read and written by mirabend and miraback, rebuilt by miraconv", Verdict::kFailure,
           "run " + miraconv() + " for the first conversion");
  if (!run.users_path.empty()) {
    const std::string dir = directory_of(run.users_path);
    directory("users file directory", dir.empty() ? "." : dir,
              "miraconv writes USERS.BAK and the update's new users file there");
  }
  // The index files: one line for all of them when nothing is amiss.
  {
    const std::size_t before = report.files.size(), problems_before = report.problems.size();
    std::size_t missing = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const FileCheck& f =
          file("index file", index_file_name(run.index_prefix, letter), Need::kReadWriteOrNew,
               "read (opened read/write) by mirabend, written by miraconv", Verdict::kNote, "");
      if (f.state == "missing") ++missing;
      // A fault of the prefix itself is the same for every letter: once is enough.
      if (letter == 'A' && f.verdict == Verdict::kFailure && f.state != "not readable" &&
          f.state != "not writable by this user" && f.state != "a directory")
        break;
    }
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
      FileCheck all = report.files[before];
      all.role = "index files";
      all.dos_path = run.index_prefix + "PCBNDX.A .. PCBNDX.Z";
      all.host_path = parent_of(all.host_path) + "/PCBNDX.?";
      all.state = missing == 0 ? "found" : std::to_string(26 - missing) + " of 26 found";
      all.verdict = missing == 0    ? Verdict::kOk
                    : missing == 26 ? Verdict::kFailure
                                    : Verdict::kNote;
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
        Problem shared = report.problems[problems_before];
        const auto replace = [](std::string& text, const std::string& from, const std::string& to) {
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
      report.files.erase(
          std::remove_if(report.files.begin() + static_cast<long>(before), report.files.end(),
                         [](const FileCheck& f) { return f.verdict == Verdict::kOk; }),
          report.files.end());
    }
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
  const FileCheck status = file("node status file", run.node_status_path, Need::kReadWriteOrNew,
                                "written by mirabend and miraback", Verdict::kNote,
                                "mirabend creates it at the first call");
  refuse_link(file("PCBOARD.SYS", sys_name, Need::kReadWriteOrNew,
                   "written by mirabend, read by miraback and the door", Verdict::kNote,
                   "mirabend writes it at the first call"));
  if (names_ok) {
    const std::string work = directory_of(data_name);
    directory("work directory", work.empty() ? "\\" : work,
              "mirabend writes the node data file and the activity log there");
    node_data =
        refuse_link(file("node data file", data_name, Need::kReadWriteOrNew,
                         "written by mirabend, read by mirabend and miraback", Verdict::kNote,
                         "mirabend creates it at the first call (and says so)"));
    refuse_link(file("activity log", log_name, Need::kReadWriteOrNew, "appended to by mirabend",
                     Verdict::kNote, "mirabend creates it at the first call"));
  }
  {
    // A host directory: the flag files' names are relative to it.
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

  if (found(bbs_file)) check_users(users, bbs_file);
  // The drop file's caller may have a level no BBS user has yet.
  if (!run.caller_name.empty()) {
    const int level = refreshed_security_level(run);
    if (!levels.contains(level)) count_level(level, run.caller_name);
  }
  for (const auto& [level, l] : levels) report.levels.push_back(l);
  if (found(pwrd)) check_pwrd(pwrd);
  if (found(status)) check_node_status(status);
  if (found(node_data)) check_node_data(node_data);
  check_locks();
}

void Checker::check_config_values() {
  value("work directory", run.work_dir, "configuration line 1");
  value("BBS user file", run.bbs_file_path, "configuration line 2");
  value("PCBOARD.DAT", run.pcboard_dat_path, "configuration line 3");
  value("BBS type", type_title(run.bbs_type), "configuration line 4 " + quoted(run.bbs_type_code));
  const BbsType exact = bbs_type_from_code(run.bbs_type_code);
  if (run.bbs_type == BbsType::kNone)
    problem(Verdict::kFailure, "values",
            "configuration line 4 " + quoted(run.bbs_type_code) +
                " is no BBS type: mirabend reads no drop file, miraconv converts nothing",
            "write 1 (OPUS 1.10), 2 (Maximus 1.00), 3 (Maximus 1.02) or 4 (RBBS 17.2)");
  else if (exact != run.bbs_type)
    problem(Verdict::kFailure, "values",
            "configuration line 4 " + quoted(run.bbs_type_code) +
                " has blanks: mirabend takes it, miraconv and miraback do not",
            "write the type code without blanks");
}

bool Checker::check_pcboard_dat(const FileCheck& dat_file) {
  // The number of lines, counted as the programs read them.
  int lines = 0;
  attempt("pcboard.dat", "PCBOARD.DAT cannot be read", "", [&] {
    TextReader r = open_text_input(run.pcboard_dat_path);
    while (!text_at_end(r)) {
      read_text_line(r);
      ++lines;
    }
    close_text_input(r);
  });
  report.dat_lines = lines;
  if (lines < 26) {
    problem(Verdict::kFailure, "pcboard.dat",
            "PCBOARD.DAT " + dat_file.dos_path + " has " + std::to_string(lines) +
                " lines; the programs need 26 at least (error 62)",
            "write PCBOARD.DAT with PCBoard's set-up: it has lines up to 116 and more");
    return false;
  }
  if (!attempt("pcboard.dat", "PCBOARD.DAT cannot be read", "", [&] {
        read_pcboard_settings(run);
        dat = read_pcboard_dat(run.pcboard_dat_path, kPcboardDatLastLine);
      }))
    return false;
  const PcboardDat& d = dat;
  static constexpr int kRead[] = {28, 29, 32, 41, 52, 53, 54, 57, 90, 91, 107, 112, 113, 116};
  std::string essential, later;
  for (const int n : kRead) {
    if (n <= lines) continue;
    report.dat_missing.push_back(n);
    (n <= 91 ? essential : later) += (n <= 91 ? essential : later).empty() ? "" : ", ";
    (n <= 91 ? essential : later) += std::to_string(n);
  }
  if (!essential.empty())
    problem(Verdict::kFailure, "pcboard.dat",
            "PCBOARD.DAT has " + std::to_string(lines) + " lines and lacks line " + essential +
                " that the programs read (index, users file, PWRD, node status, port, "
                "multi-node flag, node number)",
            "write PCBOARD.DAT with PCBoard's set-up, with all its lines");
  else if (!later.empty())
    problem(Verdict::kWarning, "pcboard.dat",
            "PCBOARD.DAT has " + std::to_string(lines) + " lines and lacks line " + later +
                ": the conference mask of new users and the event settings in PCBOARD.SYS "
                "stay empty",
            "write PCBOARD.DAT with PCBoard's set-up, with all its lines");
  // Lines that hold numbers.
  const bool locked = trim_blanks(d.line[kDatPortSpeedLocked]) == "-1";
  for (const int n : {kDatLockedPortSpeed, kDatMultiNode, kDatNodeNumber}) {
    if (n > lines || (n == kDatLockedPortSpeed && !locked)) continue;
    if (is_number_text(d.line[static_cast<std::size_t>(n)])) continue;
    report.dat_not_numbers.push_back(n);
    const char* meaning = n == kDatLockedPortSpeed ? "the locked port speed"
                          : n == kDatMultiNode     ? "the multi-node flag (it counts as 0)"
                                                   : "the node number (it counts as 0)";
    problem(Verdict::kFailure, "pcboard.dat",
            "PCBOARD.DAT line " + std::to_string(n) + " " +
                quoted(d.line[static_cast<std::size_t>(n)]) + " is not a number: " + meaning,
            n == kDatMultiNode ? "write -1 (several nodes) or 0" : "write the number");
  }
  for (const int n : {kDatPortSpeedLocked, kDatCtsOff}) {
    if (n > lines) continue;
    const std::string t = trim_blanks(d.line[static_cast<std::size_t>(n)]);
    if (t == "-1" || t == "0") continue;
    report.dat_not_numbers.push_back(n);
    problem(Verdict::kWarning, "pcboard.dat",
            "PCBOARD.DAT line " + std::to_string(n) + " " +
                quoted(d.line[static_cast<std::size_t>(n)]) +
                " is neither -1 nor 0; the programs take it as 0",
            "write -1 or 0");
  }
  if (lines >= kDatSerialPort) {
    const std::string& l52 = d.line[kDatSerialPort];
    if (l52.size() < 4 || l52[3] < '1' || l52[3] > '9')
      problem(run.bbs_type == BbsType::kMax100 || run.bbs_type == BbsType::kMax102
                  ? Verdict::kFailure
                  : Verdict::kWarning,
              "pcboard.dat",
              "PCBOARD.DAT line 52 " + quoted(l52) +
                  " names no COM port (its fourth character is the port number)",
              "write COM1 to COM4");
  }
  const std::string& prefix = d.line[kDatIndexPrefix];
  if (lines >= kDatIndexPrefix && !prefix.empty() && prefix.back() != '\\' && prefix.back() != '/')
    problem(Verdict::kFailure, "pcboard.dat",
            "PCBOARD.DAT line 28 " + quoted(prefix) +
                " does not end in a backslash: the index files are " + prefix + "PCBNDX.?",
            "end line 28 with a backslash");
  return true;
}

void Checker::check_drop_file(const FileCheck& drop) {
  const std::string name = drop.dos_path;
  if (run.bbs_type == BbsType::kRbbs172) {
    std::array<std::string, 12> lines;
    if (!attempt("values", "the drop file " + name + " has fewer than twelve lines",
                 "see what the BBS writes into it", [&] {
                   TextReader r = open_text_input(name);
                   for (std::string& line : lines) line = read_text_line(r);
                   close_text_input(r);
                 }))
      return;
    take_rbbs_values(lines, run);
  } else {
    const bool opus = run.bbs_type == BbsType::kOpus110;
    const int size = opus ? kOpusLastusSize : kMaxLastusSize;
    std::vector<std::uint8_t> rec(static_cast<std::size_t>(size));
    bool whole = true;
    if (!attempt("values", "the drop file " + name + " cannot be read", "", [&] {
          DosFile f = open_dos_file(name, OpenMode::kInput, Share::kShared, size);
          whole = file_length(f) >= static_cast<std::uint64_t>(size);
          read_record(f, 1, rec.data());
          close_dos_file(f);
        }))
      return;
    if (!whole) {
      problem(Verdict::kFailure, "values",
              "the drop file " + name + " is shorter than one record of " + std::to_string(size) +
                  " bytes (mirabend fails with error 62)",
              "see that the BBS type (configuration line 4) is the BBS's, and that the BBS "
              "writes the whole record: a BBS stopped while writing it, or a full disk, leaves "
              "the file cut short");
      return;
    }
    if (opus)
      take_opus_values(rec.data(), run);
    else
      take_maximus_values(rec.data(), run);
  }
  value("drop file's caller", run.caller_name,
        run.remote ? "a remote call at " + run.connection : "a local call");
}

// A drop file the BBS wrote under another name than the programs expect is
// the likeliest cause of a missing one: name what the BBS directory holds.
void Checker::name_other_drop_files(const FileCheck& drop) {
  const std::string dir = parent_of(drop.host_path);
  const bool rbbs = run.bbs_type == BbsType::kRbbs172;
  std::vector<std::string> others;
  for (const std::string& entry : host_directory_names(dir)) {
    const std::string name = upper_ascii(entry);
    if (rbbs ? name.starts_with("DORINFO") && name.ends_with(".DEF")
             : name.starts_with("LASTUS") &&
                   name.ends_with(run.bbs_type == BbsType::kOpus110 ? ".DAT" : ".BBS"))
      others.push_back(entry);
  }
  if (others.empty() || report.problems.empty()) return;
  std::sort(others.begin(), others.end());
  std::string list;
  for (const std::string& o : others) list += (list.empty() ? "" : ", ") + o;
  Problem& p = report.problems.back();
  p.mend = "the BBS directory holds " + list + ": " +
           (rbbs ? "RBBS names DORINFO by the node number (PCBOARD.DAT line 91)"
            : run.bbs_type == BbsType::kOpus110
                ? "OPUS names LASTUSER for node 0 and LASTUSnn for node nn (PCBOARD.DAT line 91)"
                : "Maximus names LASTUSER with multi-node operation off (PCBOARD.DAT line 90 "
                  "0) and LASTUSnn for node nn with it on (line 90 -1, line 91)") +
           "; set the node's lines to what the BBS uses";
}

void Checker::check_line() {
  value("COM port", run.com_port_digit.empty() ? "(none)" : run.com_port_digit,
        run.bbs_type == BbsType::kOpus110 || run.bbs_type == BbsType::kRbbs172
            ? "the drop file's port (PCBOARD.DAT line 52 when there is no drop file)"
            : "PCBOARD.DAT line 52");
  if (run.port_number <= 0) {
    value("line", "(none)", run.remote ? "" : "a local call opens no line");
    if (run.remote)
      problem(Verdict::kFailure, "values",
              "the drop file describes a remote call, but the COM port " +
                  quoted(run.com_port_digit) + " is no port number",
              "write COM1 to COM4 in PCBOARD.DAT line 52");
    return;
  }
  std::string variable;
  const std::string device = com_device(run.port_number, variable);
  // A line that fails hurts the call in the drop file when it is remote, the
  // node's next remote call otherwise.
  const Verdict bad = run.remote ? Verdict::kFailure : Verdict::kWarning;
  const std::string when = run.remote ? "the drop file's remote call"
                                      : "a remote call on this node (the drop file's is local)";
  std::string state;
  if (device.empty()) {
    state = "no device";
    problem(bad, "values",
            "COM port " + std::to_string(run.port_number) + " has no device: " + when +
                " fails with error 68",
            "set " + variable + " to the caller's line");
  } else if (device.starts_with("fd:") || device.starts_with("telnet:")) {
    state = "a connection the BBS hands over at the call; not checked now";
  } else {
    const HostFileKind kind = host_file_kind(device);
    if (kind == HostFileKind::kMissing) {
      state = "missing";
    } else if (kind != HostFileKind::kCharDevice) {
      state = "not a terminal device";
    } else if (!host_may_access(device, kMayRead | kMayWrite)) {
      state = "cannot be opened for reading and writing by this user";
    } else {
      state = "can be opened";
    }
    if (state != "can be opened")
      problem(bad, "values",
              variable + "=" + device + " " + state + ": " + when + " fails with error 68",
              "set " + variable +
                  " to the caller's line (a serial port, a pseudo-terminal, "
                  "fd:N or telnet:N), or give this user access to " +
                  device);
  }
  value("line", variable + "=" + device, state);
}

void Checker::count_level(int level, const std::string& name) {
  if (level < 0) return;
  LevelInUse& l = levels[level];
  l.level = level;
  if (l.users++ == 0) l.example = name;
}

void Checker::check_pwrd(const FileCheck& pwrd) {
  // The bridge's own lookup, for every level a users record can hold.
  const bool ok = attempt("pwrd",
                          "PWRD " + pwrd.dos_path +
                              " is empty or has a line of fewer than "
                              "four fields",
                          "write one line per level: password,level,minutes,kilobytes", [&] {
                            for (int level = 0; level <= 255; ++level) {
                              const PwrdAllowance a = pwrd_lookup(run.pwrd_path, level);
                              if (a.minutes != 0)
                                report.pwrd.push_back(PwrdLevel{level, a.minutes, a.download_kb});
                            }
                          });
  report.pwrd_read = ok;
  if (!ok) return;
  std::string without;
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

// A BBS user as the bridge sees the caller: the name it searches for and the
// security level it gives the users record.
struct BbsCaller {
  std::string name;
  int level = -1;
};

BbsCaller caller_of(BbsType type, const std::vector<std::uint8_t>& user) {
  BridgeRun r;
  r.bbs_type = type;
  switch (type) {
    case BbsType::kOpus110: {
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
      const auto blank = name.find(' ');
      DorinfoLines lines;
      lines[kDorinfoFirstName] = name.substr(0, blank);
      lines[kDorinfoLastName] = blank == std::string::npos ? "" : name.substr(blank + 1);
      lines[kDorinfoSecurity] = decimal_text(get_i16(user.data(), kRbbsSecurity));
      take_rbbs_values(lines, r);
      break;
    }
    case BbsType::kNone:
      break;
  }
  return BbsCaller{index_key(r.caller_name), refreshed_security_level(r)};
}

void Checker::check_users(const FileCheck& users_file, const FileCheck& bbs_file) {
  const int size = bbs_user_record_size(run.bbs_type);
  if (size == 0) return;
  std::vector<BbsCaller> callers;
  if (!attempt("users", "the BBS user file " + bbs_file.dos_path + " cannot be read", "", [&] {
        DosFile f = open_dos_file(run.bbs_file_path, OpenMode::kInput, Share::kShared, size);
        const long n = record_count(f);
        std::vector<std::uint8_t> rec(static_cast<std::size_t>(size));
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

  if (!found(users_file)) return;
  std::vector<std::string> names;  // of each users record, as the index holds them
  if (!attempt("users", "the users file " + users_file.dos_path + " cannot be read", "", [&] {
        DosFile f =
            open_dos_file(run.users_path, OpenMode::kInput, Share::kShared, kUsersRecordSize);
        const long n = record_count(f);
        for (long k = 1; k <= n; ++k) {
          const UsersRecord rec = read_users_record(f, k);
          names.push_back(index_key(get_text(rec.bytes.data(), kUserName)));
        }
        close_dos_file(f);
      }))
    return;
  report.users_records = static_cast<long>(names.size());
  const long bbs = report.bbs_records, users = report.users_records;
  if (users > bbs) {
    report.beyond = users - bbs;
    problem(Verdict::kFailure, "users",
            "the users file has " + std::to_string(users) + " records, the BBS user file " +
                std::to_string(bbs) +
                ": users were deleted from the BBS since the users file "
                "was built, and records no longer belong to the same user",
            "run " + miraconv(" UPDT") + " with no node in the door");
  }

  // The index as every program reads it: each key's first entry, one file
  // per letter.
  std::map<char, IndexNames> index;
  long entries = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    try {
      const std::string name = index_file_name(run.index_prefix, letter);
      if (!file_exists(name)) continue;
      DosFile f = open_dos_file(name, OpenMode::kInput, Share::kShared, kIndexEntrySize);
      entries += record_count(f);
      index[letter] = read_index_names(f);
      close_dos_file(f);
    } catch (const RunError&) {
      // The files section has said why the file cannot be read; its
      // callers count as not found.
    }
  }
  report.index_entries = entries;

  long renamed = 0, missing_new = 0;
  for (std::size_t i = 0; i < callers.size(); ++i) {
    const long record = static_cast<long>(i + 1);
    const std::string& search = callers[i].name;
    if (record <= users && names[i] != search) {
      ++renamed;
      report.renamed.push_back(UserFinding{record, search, -1});
    }
    long hit = -1;
    const auto file = index.find(index_letter(search));
    if (file != index.end()) hit = first_entry_named(file->second, search);
    if (hit > users) hit = -1;  // a stale entry: the bridge counts it as not found
    if (hit < 0) {
      report.no_entry.push_back(UserFinding{record, search, -1});
      if (record > users) ++missing_new;
    } else if (hit != record) {
      report.other_record.push_back(UserFinding{record, search, hit});
    }
  }
  if (renamed > 0 && users <= bbs)
    problem(Verdict::kFailure, "users",
            std::to_string(renamed) +
                " users records hold another name than the BBS user of "
                "the same number (first: record " +
                std::to_string(report.renamed.front().record) + ", BBS user " +
                trim_right_blanks(report.renamed.front().name) +
                "): users were deleted from the BBS since the users file was built",
            "run " + miraconv(" UPDT") + " with no node in the door");
  const long old_missing = static_cast<long>(report.no_entry.size()) - missing_new;
  if (missing_new > 0)
    problem(Verdict::kWarning, "users",
            std::to_string(missing_new) + " BBS users are newer than the users file (records " +
                std::to_string(users + 1) + " to " + std::to_string(bbs) +
                "): the bridge does not find them and sends them back to the BBS",
            "run " + miraconv(" MID") + " (the nightly event does)");
  if (old_missing > 0) {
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

void Checker::check_node_status(const FileCheck& status) {
  attempt("nodes", "the node status file " + status.dos_path + " cannot be read", "", [&] {
    DosFile f =
        open_dos_file(run.node_status_path, OpenMode::kInput, Share::kShared, kNodeStatusSize);
    const long n = record_count(f);
    report.node_records = n;
    NodeStatusRecord rec;
    for (long k = 1; k <= n; ++k) {
      read_record(f, k, rec.bytes.data());
      const std::string text = get_text(rec.bytes.data(), kNodeStatusText);
      if (trim_blanks(cut_at_nul(text)).empty()) continue;
      report.busy.push_back(BusyNode{k, text, get_text(rec.bytes.data(), kNodeText)});
    }
    close_dos_file(f);
  });
  const long own =
      node_status_record_number(static_cast<long>(round_half_even(numeric_value(run.node_number))));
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
  if (report.users_records >= 0 && record > static_cast<double>(report.users_records))
    problem(Verdict::kNote, "nodes",
            "the node data file names users record " + fields[0] + ", beyond the users file's " +
                std::to_string(report.users_records) +
                " records: mirabend leaves the previous caller's record alone");
}

void Checker::check_locks() {
  // Each file the bridge locks a record of, with the record it locks.
  struct Lockable {
    std::string role, path;
    int length;
  };
  std::vector<Lockable> files;
  for (const FileCheck& f : report.files) {
    if (!found(f) || f.host_path.empty()) continue;
    int length = 0;
    if (f.role == "drop file")
      length = run.bbs_type == BbsType::kOpus110   ? kOpusLastusSize
               : run.bbs_type == BbsType::kRbbs172 ? 0
                                                   : kMaxLastusSize;
    else if (f.role == "users file")
      length = kUsersRecordSize;
    else if (f.role == "node status file")
      length = kNodeStatusSize;
    else if (f.role == "PCBOARD.SYS")
      length = kPcboardSysSize;
    else if (f.role == "BBS user file")
      length = bbs_user_record_size(run.bbs_type);
    if (f.role == "work directory" || f.role == "current directory" ||
        f.role == "users file directory" || f.role == "index files")
      continue;
    files.push_back(Lockable{f.role, f.dos_path, length});
  }
  // miraconv's update opens the index files exclusively while it runs.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    try {
      const std::string name = index_file_name(run.index_prefix, letter);
      if (file_exists(name)) files.push_back(Lockable{"index file", name, 0});
    } catch (const RunError&) {
    }
  }
  for (const Lockable& l : files) {
    try {
      DosFile f = open_dos_file(l.path, OpenMode::kInput, Share::kShared, l.length);
      if (exclusive_open_held(f)) {
        report.locks.push_back(l.role + " " + l.path + ": open exclusively by another program");
        problem(Verdict::kWarning, "locks",
                l.role + " " + l.path +
                    " is open exclusively by another program now (miraconv's update?): the "
                    "programs fail with error 70 until it closes it",
                "wait until that program ends");
      }
      if (l.length > 0) {
        for (const HeldLock& h : record_locks_held(f)) {
          const long first = static_cast<long>(h.start / static_cast<std::uint64_t>(l.length)) + 1;
          const long last =
              static_cast<long>((h.start + h.length - 1) / static_cast<std::uint64_t>(l.length)) +
              1;
          const std::string which =
              first == last ? "record " + std::to_string(first)
                            : "records " + std::to_string(first) + " to " + std::to_string(last);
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

}  // namespace

CheckReport check_node(NodeSettings settings) {
  set_inspection_only();
  Checker c;
  c.multi_word = network(settings.multi_node);
  c.config_word = "-c" + settings.config_path;
  static_cast<NodeSettings&>(c.run) = std::move(settings);
  c.check();
  return c.report;
}

int count_verdict(const CheckReport& report, Verdict verdict) {
  return static_cast<int>(std::count_if(report.problems.begin(), report.problems.end(),
                                        [&](const Problem& p) { return p.verdict == verdict; }));
}

int check_exit_status(const CheckReport& report) {
  return count_verdict(report, Verdict::kFailure) > 0 ? 1 : 0;
}

std::string summary_line(const CheckReport& report) {
  const int f = count_verdict(report, Verdict::kFailure);
  const int w = count_verdict(report, Verdict::kWarning);
  const int n = count_verdict(report, Verdict::kNote);
  auto plural = [](int k, const char* one, const char* many) {
    return std::to_string(k) + " " + (k == 1 ? one : many);
  };
  return plural(f, "failure", "failures") + ", " + plural(w, "warning", "warnings") + ", " +
         plural(n, "note", "notes") + ": " +
         (f > 0 ? "something would fail" : "nothing would fail");
}

}  // namespace mira
