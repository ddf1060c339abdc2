// node_checker.h: the parts of miracheck's node check (node_check.h), the
// checker they share: the report it fills, the run it reads the node into,
// and the helpers that check one file and turn a failed read into a
// problem. node_check.cc runs the check and judges the settings,
// node_check_files.cc the files' paths, kinds and locks,
// node_check_records.cc the contents of PWRD, the users and index files and
// the node's records.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/drop_file.h"
#include "common/index_lookup.h"
#include "common/node_settings.h"
#include "common/pcboard_dat.h"
#include "platform/dos_path.h"
#include "platform/run_error.h"
#include "tools/node_check.h"

namespace mira {

inline constexpr const char* kAll = "mirabend, miraconv, miraback";

// What a program does with a file, for the state a check asks of it.
enum class Need {
  kRead,            // opened for reading; must exist
  kReadWrite,       // opened for reading and writing; must exist
  kReadWriteOrNew,  // opened for reading and writing, created when missing
};

// A BBS user as the bridge sees the caller: the name it searches for and the
// security level it gives the users record.
struct BbsCaller {
  std::string name;
  int level = -1;
};

BbsCaller caller_of(BbsType type, const std::vector<std::uint8_t>& user);

// The node as the check reads it: the settings the programs read, and the
// drop file's values as the bridge takes them.
struct CheckedNode : NodeSettings, DropFileValues {
  std::string node_tag;  // names the LASTUS file and the flag files
};

inline std::string quoted(const std::string& s) { return "\"" + s + "\""; }

struct Checker {
  CheckReport report;
  CheckedNode run;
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

  void note_drive(const DosPathTrace& t);

  static std::string drive_text(const DosPathTrace& t) {
    if (t.drive != 0)
      return std::string(1, t.drive) + ": " + t.variable + (t.root.empty() ? " (not set)" : "");
    if (t.default_drive) return "root of the current drive";
    return "current directory";
  }

  // Resolves a path and sets the item's state when the path itself is at
  // fault; true when it resolved.
  bool resolve(FileCheck& item, const std::string& what);

  static bool can(const std::string& host, int mode);
  static std::string parent_of(const std::string& host);

  // Checks a file the programs open. `missing` is what a missing file means
  // (kNote: the programs create it), `missing_mend` what to do then.
  FileCheck& file(const std::string& what, const std::string& dos_path, Need need,
                  const std::string& use, Verdict missing = Verdict::kFailure,
                  const std::string& missing_mend = {});

  // One of the bridge's own per-node files, which it makes and replaces
  // without following a link: a link at its name is an error.
  FileCheck& refuse_link(FileCheck& item);

  // A directory the programs create files in.
  void directory(const std::string& what, const std::string& dos_path, const std::string& use);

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

  // The steps of check(), in the order of the report.
  void check();
  void check_config_values();
  bool check_pcboard_dat(const FileCheck& dat);
  void check_dat_values(int lines);
  void check_node_names();
  void check_drop_file_of_node();
  void check_drop_file(const FileCheck& drop);
  void check_line();
  void name_other_drop_files(const FileCheck& drop);
  void check_line_values();
  void check_index_files();
  void check_own_files();
  void check_current_directory();
  void check_contents(const FileCheck& bbs_file, const FileCheck& users, const FileCheck& pwrd,
                      const FileCheck& status);
  void count_level(int level, const std::string& name);
  void check_pwrd(const FileCheck& pwrd);
  void check_users(const FileCheck& users_file, const FileCheck& bbs_file);
  std::map<char, IndexNames> read_index();
  void check_findings(const std::vector<BbsCaller>& callers, const std::vector<std::string>& names,
                      const std::map<char, IndexNames>& index);
  void check_node_status(const FileCheck& status);
  void check_node_data(const FileCheck& data);
  FileCheck node_data;
  void check_locks();

  // The names the bridge builds for the node, handed from check_node_names
  // to the steps after it.
  bool names_ok = false;
  std::string data_name, log_name, sys_name;
};

}  // namespace mira
