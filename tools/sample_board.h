// sample_board.h: the sample boards. A readable description of a board (its
// access levels, users and nodes: samples/levels.txt, users.txt, nodes.txt)
// becomes, for each BBS type, the files a real installation would have: the
// BBS user file and drop files, PCBoard's PCBOARD.DAT per node, PWRD and
// node status file, and the configuration file of each node. Every path in
// them is a DOS path on drive C:, so one MIRA_DRIVE_C mapping runs a board.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bbs_records.h"

namespace mira {

struct SampleLevel {
  std::string name;
  int opus = 0;  // OPUS privilege byte
  int max = 0;   // Maximus privilege
  int rbbs = 0;  // RBBS security level
  int minutes = 0;
  int kbytes = 0;
};

struct SampleUser {
  std::string name, city, password, phone;  // code page 437
  std::string level;
  int calls = 0, kb_up = 0, kb_down = 0, kb_today = 0, minutes = 0, page = 0;
  int files_up = 0, files_down = 0;
  std::string date;  // yymmdd
};

struct SampleNode {
  int node = 0;
  int user = 0;   // record number, from 1
  int speed = 0;  // 0: local
  int port = 0;
  int left = 0;    // minutes left
  int locked = 0;  // locked port speed, 0: none
};

struct SampleData {
  std::vector<SampleLevel> levels;
  std::vector<SampleUser> users;
  std::vector<SampleNode> nodes;
};

// A fault in the sample data, naming the file and line.
struct SampleError {
  std::string message;
};

// Parses the three tables; throws SampleError.
SampleData parse_sample_data(std::string_view levels_txt, std::string_view users_txt,
                             std::string_view nodes_txt);
// Reads levels.txt, users.txt and nodes.txt from a directory.
SampleData load_sample_data(const std::string& dir);

struct SampleBoard {
  BbsType type;
  const char* dir;        // directory of the board: its drive C:
  const char* title;      // "OPUS 1.10"
  const char* code;       // configuration line 4
  const char* user_file;  // name of the BBS user file in C:\BBS
};
std::span<const SampleBoard> sample_boards();
const SampleBoard* find_sample_board(std::string_view dir);

// A file of a board: its DOS path on drive C: and its bytes.
struct BoardFile {
  std::string dos_path;
  std::string bytes;
};
std::vector<BoardFile> build_sample_board(const SampleBoard& board, const SampleData& data);

// The PCBoard security level of a level on a board's BBS.
int pcboard_security(BbsType type, const SampleLevel& level);

}  // namespace mira
