// board.h: a small board for running mirabend as a process. The temporary
// directory is drive C: (MIRA_DRIVE_C) and holds
//   DOOR\  the work directory (activity log, node data file)
//   BBS\   the BBS's drop files
//   PCB\   PCBOARD.DAT, the users file, PCBNDX, PWRD, the node status file,
//          PCBOARD.SYS and the configuration file MIRABE1.CFG
//   NODE\  the current directory of the run: the flag files
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/bridge/caller_line.h"
#include "tests/support/test_support.h"

namespace mira::testing {

// The wall clock of a run unless a test says otherwise.
inline constexpr const char* kFakeNow = "1990-03-14 10:00:05";

struct UserFields {
  std::string name;
  std::string city = "SPRINGFIELD";
  std::string password = "secret";
  std::string last_on = "900101";
  int security = 10;
  int calls = 12;
};

// A 400-byte users record: the fields given, every other byte 0xA5, so that
// a test sees any byte the bridge should have left alone.
std::string users_record(const UserFields& u);
std::string index_entry(int record, const std::string& name);
// LASTUS records, zero-filled apart from the fields given.
std::string maximus_lastus(const std::string& name, int time, int privilege, int speed);
std::string opus_lastus(const std::string& name, int privilege, int speed, int port, int time);

class BoardTest : public ::testing::Test {
 protected:
  BoardTest();

  std::string path(const std::string& relative) const { return dir_.file(relative); }
  // PCBOARD.DAT of 116 lines with the board's settings; `lines` replace
  // single lines (by number), `count` cuts the file.
  void write_pcboard_dat(const std::map<int, std::string>& lines = {}, int count = 116);
  // The configuration file with BBS type code `type`.
  void write_config(const std::string& type);
  // Users file, index and PWRD of the standard board: record 1 ANN SMITH,
  // record 2 JOHN DOE (security 10), PWRD entries for levels 10 and 25.
  void write_standard_board();
  // The node data file of node `node`.
  void write_node_data(const std::string& node, const std::string& content);

  // Runs mirabend in NODE with the arguments and keyboard input.
  ProcessResult run_bridge(const std::vector<std::string>& args, const std::string& input,
                           const std::map<std::string, std::string>& env = {});
  ProcessResult run_bridge(const std::string& input = "Y\r") {
    return run_bridge({"-cC:\\PCB\\MIRABE1.CFG"}, input);
  }

  // Runs another program of the system (miraback, the door stand-in) in
  // NODE with the environment of run_bridge.
  ProcessResult run_program(const std::string& name, const std::vector<std::string>& args);

  // Starts mirabend in NODE with the standard configuration file and the
  // environment of run_bridge, without waiting for it (see caller_line.h).
  RunningBridge start_bridge(const std::map<std::string, std::string>& env,
                             std::string_view keys = "", bool keyboard_stays_open = false,
                             const std::vector<std::pair<int, int>>& fds = {});

  // The files of NODE (the flag files), sorted.
  std::vector<std::string> node_files() const;
  std::string read(const std::string& relative) const { return read_file(path(relative)); }
  void write(const std::string& relative, const std::string& bytes) const {
    write_file(path(relative), bytes);
  }

 private:
  std::map<std::string, std::string> bridge_env(
      const std::map<std::string, std::string>& env) const;
  std::vector<std::string> bridge_unset_env(const std::map<std::string, std::string>& env) const;

  TempDir dir_;
};

}  // namespace mira::testing
