/*
 * Walks through one node's set-up in the order the bridge depends on it: the configuration file,
 * PCBOARD.DAT, the names built from them, the drop file, the port and its line, then the data
 * files. check_node fills a Checker from the command-line settings and runs check(), whose steps
 * share run, dat and report, so later steps rely on values that earlier ones took. A missing
 * configuration file or a PCBOARD.DAT that is missing or too short ends the walk; most later
 * problems are only added to the report. The functions at the end turn the problems into counts,
 * an exit status and a summary line.
 */
#include "tools/node_check.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "common/bbs_profile.h"
#include "common/config.h"
#include "common/drop_file.h"
#include "common/node_names.h"
#include "common/node_settings.h"
#include "common/outcome.h"
#include "common/pcboard_dat.h"
#include "common/text.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/host_files.h"
#include "platform/text_file.h"
#include "tools/node_checker.h"

namespace mira {
namespace {

// Accepts blanks around the text, one sign and then digits only. For "-1" the scan starts at index
// 1; a lone "-" or an empty line has no digit left and is refused. It judges the form, not the
// range.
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
  // Set before any return, so the caller can name the variable in its messages even when no device
  // is found.
  variable = "MIRA_COM" + std::to_string(port);
  const char* named = std::getenv(variable.c_str());
  // A variable that is set but empty counts as not set.
  if (named != nullptr && *named != '\0') return named;
  // Port 2 gives /dev/ttyS1. A port above 4 has no default, and the empty result makes check_line
  // report that there is no device.
  if (port >= 1 && port <= 4) return "/dev/ttyS" + std::to_string(port - 1);
  return "";
}

}  // namespace

void Checker::check() {
  // Filled first so that the report shows them even when the walk ends at the configuration file.
  report.current_dir = current_directory();
  report.config_path = run.config_path;

  const FileCheck config =
      file("configuration file", run.config_path, Need::kRead, "read by " + std::string(kAll),
           Verdict::kFailure, "write it: four lines, as docs/INSTALL.md says");
  // All paths below come from this file, so without it there is nothing more to look at.
  if (!found(config)) return;
  if (!attempt("values", "the configuration file " + run.config_path + " has fewer than four lines",
               "write its four lines: work directory, BBS user file, PCBOARD.DAT, BBS type",
               [&] { read_configuration(run); }))
    return;
  // These two work on the lines just read, and check_config_values then compares the type chosen
  // here with the code as it was written.
  derive_directories(run);
  choose_bbs_type(run);
  check_config_values();

  // RBBS needs write access because miraback changes its user file; for the other types reading is
  // enough. A missing file does not end the walk, as the steps up to check_contents do not need
  // its contents.
  const FileCheck bbs_file =
      file("BBS user file", run.bbs_file_path,
           run.bbs_type == BbsType::kRbbs172 ? Need::kReadWrite : Need::kRead,
           run.bbs_type == BbsType::kRbbs172 ? "read by miraconv, written by miraback"
                                             : "read by miraconv, tested by miraback",
           Verdict::kFailure, "correct configuration line 2");
  const FileCheck dat_file =
      file("PCBOARD.DAT", run.pcboard_dat_path, Need::kRead, "read by " + std::string(kAll),
           Verdict::kFailure, "correct configuration line 3");
  // The order of the two tests matters: PCBOARD.DAT is read only once it has been found.
  if (!found(dat_file) || !check_pcboard_dat(dat_file)) return;

  // The order of these steps is fixed. The drop file check needs names_ok from the names, and the
  // port comes after the drop file because OPUS and RBBS take it from there.
  check_node_names();
  check_drop_file_of_node();
  choose_port_and_flow(run);
  check_line();
  check_line_values();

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
    // The directory is checked as well as the file, since miraconv creates new files in it. A
    // users path without a directory part means the current directory.
    const std::string dir = directory_of(run.users_path);
    directory("users file directory", dir.empty() ? "." : dir,
              "miraconv writes USERS.BAK and the update's new users file there");
  }
  check_index_files();
  // A missing file is only a note here, because mirabend creates it itself.
  const FileCheck status = file("node status file", run.node_status_path, Need::kReadWriteOrNew,
                                "written by mirabend and miraback", Verdict::kNote,
                                "mirabend creates it at the first call");
  // sys_name was set by check_node_names, even when the node number was unusable.
  refuse_link(file("PCBOARD.SYS", sys_name, Need::kReadWriteOrNew,
                   "written by mirabend, read by miraback and the door", Verdict::kNote,
                   "mirabend writes it at the first call"));
  check_own_files();
  check_current_directory();
  // Comes last because it compares files with one another and needs the results of the four checks
  // above.
  check_contents(bbs_file, users, pwrd, status);
}

// The names the bridge builds, from the values it took.
void Checker::check_node_names() {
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
  // The three names stand or fall together. When one cannot be built, names_ok stays false, the
  // tag, flag files, data file and log are not listed, and the drop file is not looked for.
  names_ok =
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
    std::string flags;
    for (const Outcome outcome : kOutcomes)
      flags += (flags.empty() ? "" : ", ") + upper_ascii(flag_file_name(run.node_tag, outcome));
    value("flag files", flags, "written by mirabend in its current directory");
  }
  // Built outside the test of names_ok because it depends on the directory alone, not on the node
  // number.
  sys_name = pcboard_sys_path(run.pcboard_dir);
  if (names_ok) {
    value("node data file", data_name, "configuration line 1 and the node number");
    value("activity log", log_name, "configuration line 1 and the node number");
  }
  value("PCBOARD.SYS", sys_name, "the directory of PCBOARD.DAT");
}

void Checker::check_drop_file_of_node() {
  FileCheck drop{};
  // Without a BBS type or a usable node number no drop file name can be formed, so the check is
  // passed over.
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
    // Only a missing file leads to a search for similar names; other troubles, such as access
    // rights, keep their own mend. The call must follow file() with no new problem in between,
    // because it rewrites the last problem in the report. The word compared is the state text
    // itself, so the two must change together.
    if (drop.state == "missing") name_other_drop_files(drop);
  }
}

void Checker::check_line_values() {
  const std::string flow = run.flow_word.empty() ? "none" : run.flow_word;
  value("flow control", flow + " (code " + std::to_string(static_cast<int>(run.flow_code)) + ")",
        "the flow word of mirabend's command line, PCBOARD.DAT line 57 " +
            quoted(dat.line[kDatCtsOff]));
  value("locked port speed", run.locked_port_speed.empty() ? "(none)" : run.locked_port_speed,
        "PCBOARD.DAT lines 53 and 54");
}

void Checker::check_config_values() {
  value("work directory", run.work_dir, "configuration line 1");
  value("BBS user file", run.bbs_file_path, "configuration line 2");
  value("PCBOARD.DAT", run.pcboard_dat_path, "configuration line 3");
  value("BBS type", std::string(bbs_profile(run.bbs_type).title),
        "configuration line 4 " + quoted(run.bbs_type_code));
  // run.bbs_type was chosen leniently, while this reads the code strictly. A code such as "2 "
  // with a blank after it therefore gives two different answers, which the second branch reports.
  // kNone is tested first, since then there is no type to compare.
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
  // The result is not tested: if the file cannot be opened, lines stays 0 and the test for 26
  // lines below ends the check.
  attempt("pcboard.dat", "PCBOARD.DAT cannot be read", "", [&] {
    TextReader r = open_text_input(run.pcboard_dat_path);
    while (!text_at_end(r)) {
      read_text_line(r);
      ++lines;
    }
    close_text_input(r);
  });
  report.dat_lines = lines;
  // A file of 25 lines stops the walk here; one of 26 goes on, and the lines it lacks are reported
  // further down.
  if (lines < 26) {
    problem(Verdict::kFailure, "pcboard.dat",
            "PCBOARD.DAT " + dat_file.dos_path + " has " + std::to_string(lines) +
                " lines; the programs need 26 at least (error 62)",
            "write PCBOARD.DAT with PCBoard's set-up: it has lines up to 116 and more");
    return false;
  }
  // The file is read twice for two uses: run gets the values as the programs take them, and dat
  // keeps the text of the lines so that messages can quote them. dat.line is indexed by the line
  // number itself.
  if (!attempt("pcboard.dat", "PCBOARD.DAT cannot be read", "", [&] {
        read_pcboard_settings(run);
        dat = read_pcboard_dat(run.pcboard_dat_path, kPcboardDatLastLine);
      }))
    return false;
  // Kept in rising order, so that the lists in the messages and in dat_missing come out sorted.
  static constexpr int kRead[] = {28, 29, 32, 41, 52, 53, 54, 57, 90, 91, 107, 112, 113, 116};
  // Lines up to 91 are essential, the rest are not. A file of 100 lines lacks 107, 112, 113 and
  // 116 and gets a warning. One of 60 lines also lacks 90 and 91: it gets the failure, which names
  // only those two, while dat_missing holds all six.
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
  // Gets the true line count so that lines past the end, already reported as lacking, are not
  // reported again as bad values.
  check_dat_values(lines);
  return true;
}

// The lines that hold numbers or switches, the COM port and the index prefix.
void Checker::check_dat_values(int lines) {
  const PcboardDat& d = dat;
  // Lines that hold numbers.
  const bool locked = trim_blanks(d.line[kDatPortSpeedLocked]) == "-1";
  for (const int n : {kDatLockedPortSpeed, kDatMultiNode, kDatNodeNumber}) {
    // The locked speed matters only while the switch for it is -1; otherwise whatever stands on
    // its line is left alone.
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
    // Blanks around the value are allowed, but a 1 is not: these switches are on at -1 only.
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
    // The length is tested first so that the fourth character exists. COM2 gives '2', while COM
    // and COM0 are refused. For Maximus this line is the only source of the port, hence a failure;
    // OPUS and RBBS use the drop file's port, so a warning is enough.
    if (l52.size() < 4 || l52[3] < '1' || l52[3] > '9')
      problem(run.bbs_type == BbsType::kMax100 || run.bbs_type == BbsType::kMax102
                  ? Verdict::kFailure
                  : Verdict::kWarning,
              "pcboard.dat",
              "PCBOARD.DAT line 52 " + quoted(l52) +
                  " names no COM port (its fourth character is the port number)",
              "write COM1 to COM4");
  }
  // The prefix is joined to the file name as it stands: C:\PCB\IDX without a final backslash would
  // give C:\PCB\IDXPCBNDX.? in the wrong directory. A forward slash at the end is accepted too.
  const std::string& prefix = d.line[kDatIndexPrefix];
  if (lines >= kDatIndexPrefix && !prefix.empty() && prefix.back() != '\\' && prefix.back() != '/')
    problem(Verdict::kFailure, "pcboard.dat",
            "PCBOARD.DAT line 28 " + quoted(prefix) +
                " does not end in a backslash: the index files are " + prefix + "PCBNDX.?",
            "end line 28 with a backslash");
}

void Checker::check_drop_file(const FileCheck& drop) {
  const std::string name = drop.dos_path;
  if (run.bbs_type == BbsType::kRbbs172) {
    DorinfoLines lines;
    if (!attempt("values", "the drop file " + name + " has fewer than twelve lines",
                 "see what the BBS writes into it", [&] {
                   TextReader r = open_text_input(name);
                   // A fixed number of lines is read, so a file that ends early makes the attempt
                   // fail with the message above.
                   for (std::string& line : lines) line = read_text_line(r);
                   close_text_input(r);
                 }))
      return;
    // Puts the caller's values into run, where check_line later finds whether the call is remote
    // and which port it uses.
    take_rbbs_values(lines, run);
  } else {
    const BbsProfile& profile = bbs_profile(run.bbs_type);
    const int size = profile.lastus_size;
    std::vector<std::uint8_t> rec(static_cast<std::size_t>(size));
    bool whole = true;
    if (!attempt("values", "the drop file " + name + " cannot be read", "", [&] {
          DosFile f = open_dos_file(name, OpenMode::kInput, Share::kShared, size);
          // Kept outside the lambda so that a file cut short gets its own message instead of the
          // one for a file that cannot be read.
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
    // Reached only with a whole record, so a short file never changes the caller's values in run.
    take_lastus_record_values(profile.layout, rec.data(), run);
  }
  value("drop file's caller", run.caller_name,
        run.remote ? "a remote call at " + run.connection : "a local call");
}

// A drop file the BBS wrote under another name than the programs expect is
// the likeliest cause of a missing one: name what the BBS directory holds.
void Checker::name_other_drop_files(const FileCheck& drop) {
  const std::string dir = parent_of(drop.host_path);
  const bool rbbs = run.bbs_type == BbsType::kRbbs172;
  const BbsProfile& profile = bbs_profile(run.bbs_type);
  const std::string stem = upper_ascii(profile.drop_stem);
  const std::string extension = upper_ascii(profile.drop_extension);
  std::vector<std::string> others;
  for (const std::string& entry : host_directory_names(dir)) {
    // Compared in upper case because DOS names ignore case and host names do not; the list keeps
    // the spelling found on the disk.
    const std::string name = upper_ascii(entry);
    if (name.starts_with(stem) && name.ends_with(extension)) others.push_back(entry);
  }
  // Without a similar name the first mend stays as it is. The second test guards the back() call
  // below, which needs at least one problem.
  if (others.empty() || report.problems.empty()) return;
  // A directory listing has no fixed order; sorting gives the same message on each run.
  std::sort(others.begin(), others.end());
  std::string list;
  for (const std::string& o : others) list += (list.empty() ? "" : ", ") + o;
  // This is the problem just added for the missing drop file. Only its mend is replaced; its text
  // and verdict stay.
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
  // No port is normal for a local call, which then gets only a value in the report. For a remote
  // call it is a failure, as there is no line to talk to the caller on.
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
    // Such a connection exists only while the BBS runs the door, so nothing can be tested
    // beforehand and no problem is added.
    state = "a connection the BBS hands over at the call; not checked now";
  } else {
    // Tested in the order existence, kind, access, so that the state names the first cause.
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
    // The state text doubles as the result of the tests, so a change to the wording above must be
    // made here too.
    if (state != "can be opened")
      problem(bad, "values",
              variable + "=" + device + " " + state + ": " + when + " fails with error 68",
              "set " + variable +
                  " to the caller's line (a serial port, a pseudo-terminal, "
                  "fd:N or telnet:N), or give this user access to " +
                  device);
  }
  // Listed even without a device: port 5 with no variable set shows MIRA_COM5= and the state "no
  // device".
  value("line", variable + "=" + device, state);
}

CheckReport check_node(NodeSettings settings) {
  // Must come before check() opens its first file, as the mode belongs to the file layer and not
  // to the Checker.
  set_inspection_only();
  Checker c;
  c.multi_word = network(settings.multi_node);
  c.config_word = "-c" + settings.config_path;
  // Assigns only the NodeSettings part of run; its other members keep their initial values until
  // check() fills them.
  static_cast<NodeSettings&>(c.run) = std::move(settings);
  c.check();
  return c.report;
}

int count_verdict(const CheckReport& report, Verdict verdict) {
  return static_cast<int>(std::count_if(report.problems.begin(), report.problems.end(),
                                        [&](const Problem& p) { return p.verdict == verdict; }));
}

int check_exit_status(const CheckReport& report) {
  // Warnings and notes do not count: a report with five warnings and no failure still gives 0.
  return count_verdict(report, Verdict::kFailure) > 0 ? 1 : 0;
}

// One failure, no warning and two notes give "1 failure, 0 warnings, 2 notes: something would
// fail". The closing words depend on the failures alone, in step with check_exit_status.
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
