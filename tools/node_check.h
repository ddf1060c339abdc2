// node_check.h: miracheck's look at one node, done the way the three
// programs will do it. The configuration file, PCBOARD.DAT, the drop file
// and PWRD are read by the bridge's own start-up steps and readers; paths go
// through the DOS path layer the programs use. Everything is read in the file
// layer's inspection mode: no sharing lock is taken, nothing is opened for
// writing, and locks that others hold are asked of the kernel, never waited
// for.
//
// The report lists every file the programs will open, the values they will
// take, the state of PCBOARD.DAT, PWRD, the users file and its index against
// the BBS user file, and the node status file, and ends with the problems
// found, each with its mend. Failures are what would make a program fail or
// a caller lose; warnings are what may; notes are what the programs deal with
// themselves (a file they create at its first use).
#pragma once

#include <string>
#include <vector>

#include "common/node_settings.h"

namespace mira {

enum class Verdict { kOk, kNote, kWarning, kFailure };

struct Problem {
  Verdict verdict = Verdict::kFailure;
  std::string topic;  // files, values, pcboard.dat, pwrd, users, nodes, locks
  std::string text;
  std::string mend;  // empty for a note that needs nothing
};

struct DriveUse {
  std::string drive;     // "C:", or "\" for the root of the current drive
  std::string variable;  // MIRA_DRIVE_C
  std::string root;      // its host directory; empty when not mapped
};

struct FileCheck {
  std::string role;  // "PWRD"
  std::string dos_path;
  std::string host_path;  // empty when the path does not resolve
  std::string drive;      // how the path was mapped ("C: MIRA_DRIVE_C")
  std::string state;      // found, missing, not readable, not writable by this user, ...
  std::string use;        // which programs open it, and how
  Verdict verdict = Verdict::kOk;
};

struct NamedValue {
  std::string name;
  std::string value;
  std::string source;
};

struct PwrdLevel {
  int level = 0;
  int minutes = 0;
  int kbytes = 0;
};

struct LevelInUse {
  int level = 0;
  long users = 0;       // BBS users (and the drop file's caller) at this level
  std::string example;  // one of their names
  bool has_entry = false;
};

struct UserFinding {
  long record = 0;   // the BBS user's record
  std::string name;  // the name the bridge searches for (code page 437)
  long found = -1;   // the users record the lookup finds, -1 for none
};

struct BusyNode {
  long record = 0;
  std::string status;     // the two status characters
  std::string node_text;  // the two node characters
};

struct CheckReport {
  std::string config_path;
  std::string current_dir;
  std::vector<DriveUse> drives;
  std::vector<FileCheck> files;
  std::vector<NamedValue> values;

  int dat_lines = -1;                // lines of PCBOARD.DAT, -1 when not read
  std::vector<int> dat_missing;      // lines the programs read that the file lacks
  std::vector<int> dat_not_numbers;  // lines that should hold a number and do not

  bool pwrd_read = false;
  std::vector<PwrdLevel> pwrd;  // the allowance the bridge finds for each level
  std::vector<LevelInUse> levels;

  long bbs_records = -1;                  // records of the BBS user file, -1 when not read
  long users_records = -1;                // records of the PCBoard users file
  long index_entries = -1;                // entries in all index files
  std::vector<UserFinding> no_entry;      // BBS users the lookup does not find
  std::vector<UserFinding> other_record;  // BBS users whose lookup finds another record
  std::vector<UserFinding> renamed;       // users record n holds another name than BBS user n
  std::vector<UserFinding> duplicates;    // a name that an earlier BBS user has
  long beyond = 0;                        // users records past the BBS user file

  long node_records = -1;
  std::vector<BusyNode> busy;

  std::vector<std::string> locks;
  std::vector<Problem> problems;
};

// Checks the node that a command line of the bridge describes: `settings`
// holds what the bridge's command-line scan took (configuration path, MULTI,
// flow type). Turns the file layer's inspection mode on.
CheckReport check_node(NodeSettings settings);

int count_verdict(const CheckReport& report, Verdict verdict);
// 0 when nothing would fail, 1 otherwise.
int check_exit_status(const CheckReport& report);
std::string summary_line(const CheckReport& report);

std::string render_check_text(const CheckReport& report);
std::string render_check_json(const CheckReport& report);

}  // namespace mira
