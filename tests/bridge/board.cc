/*
 * Builds a board under one directory that stands for drive C, and runs the programs on it. The
 * record builders return byte images, the write methods put files on disk, and the run methods
 * start a program in NODE. The DOS paths written into the files match the directories the
 * constructor makes, so a test writes its files first and then starts a program.
 */
#include "tests/bridge/board.h"

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

namespace mira::testing {
namespace {

// Cuts or blank-fills the text to exactly the width, so the record keeps its length and later
// offsets stay right: "ROME" in 24 bytes is followed by 20 blanks.
void put(std::string& rec, std::size_t offset, const std::string& text, std::size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  rec.replace(offset, width, field);
}

// Low byte first: 300 (0x012C) is stored as 2C 01, and -1 as FF FF.
void put16(std::string& rec, std::size_t offset, int value) {
  rec[offset] = static_cast<char>(value & 0xFF);
  rec[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void put_name(std::string& rec, const std::string& name) {
  rec.replace(0, name.size(), name);  // zero bytes after it, as a BBS leaves them
}

}  // namespace

std::string users_record(const UserFields& u) {
  // The filler is neither blank nor zero, so bytes no field sets stand out when a test compares
  // records.
  std::string rec(400, '\xA5');
  put(rec, 0, u.name, 25);
  put(rec, 25, u.city, 24);
  put(rec, 49, u.password, 12);
  put(rec, 87, u.last_on, 6);
  rec[107] = static_cast<char>(u.security);
  put16(rec, 108, u.calls);
  return rec;
}

std::string index_entry(int record, const std::string& name) {
  // Two bytes of record number and 25 of name make up the 27.
  std::string e(27, ' ');
  put16(e, 0, record);
  put(e, 2, name, 25);
  return e;
}

std::string maximus_lastus(const std::string& name, int time, int privilege, int speed) {
  std::string rec(180, '\0');
  put_name(rec, name);
  put16(rec, 110, time);
  put16(rec, 140, privilege);
  put16(rec, 164, speed);
  return rec;
}

std::string opus_lastus(const std::string& name, int privilege, int speed, int port, int time) {
  // The zero fill also ends the name, as put_name writes no terminator of its own.
  std::string rec(1083, '\0');
  put_name(rec, name);
  rec[138] = static_cast<char>(privilege);
  put16(rec, 1024, speed);
  put16(rec, 1026, port);
  put16(rec, 1030, time);
  return rec;
}

BoardTest::BoardTest() {
  // A run that ends before reading all its input must not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  for (const char* d : {"DOOR", "BBS", "PCB", "NODE"}) ::mkdir(path(d).c_str(), 0777);
}

void BoardTest::write_pcboard_dat(const std::map<int, std::string>& lines, int count) {
  std::map<int, std::string> all = {
      {28, "C:\\PCB\\"},
      {29, "C:\\PCB\\USERS"},
      {32, "C:\\PCB\\PWRD"},
      {41, "C:\\PCB\\NODES"},
      {52, "COM2"},
      {53, "19200"},
      {54, " 0"},
      {57, " 0"},
      {90, " 0"},
      {91, "1"},
      {107, "X"},
      {112, "-1"},
      {113, "04:30"},
      {116, " 0"},
  };
  // The caller's lines replace the defaults of the same number.
  for (const auto& [n, text] : lines) all[n] = text;
  std::string dat;
  for (int n = 1; n <= count; ++n) {
    const auto it = all.find(n);
    // A line without a value gets its own number as text, such as "L30", so a program reading the
    // wrong line shows it. Values numbered above count are not written.
    dat += (it != all.end() ? it->second : "L" + std::to_string(n)) + "\r\n";
  }
  write("PCB/PCBOARD.DAT", dat);
}

void BoardTest::write_config(const std::string& type) {
  write("PCB/MIRABE1.CFG",
        crlf_lines({"C:\\DOOR", "C:\\BBS\\USER.BBS", "C:\\PCB\\PCBOARD.DAT", type, "notes"}));
}

void BoardTest::write_standard_board() {
  // The index entries below name these records by position, counted from 1: a change of order here
  // must be made there too.
  write("PCB/USERS",
        users_record({.name = "ANN SMITH", .security = 30}) + users_record({.name = "JOHN DOE"}));
  write("PCB/PCBNDX.A", index_entry(1, "ANN SMITH"));
  write("PCB/PCBNDX.J", index_entry(2, "JOHN DOE"));
  write("PCB/PWRD", crlf_lines({"ONE,10,30,100", "TWO,25,60,500"}));
}

void BoardTest::write_node_data(const std::string& node, const std::string& content) {
  // DOOR is the work directory that write_config names.
  write("DOOR/DALVIG" + node + ".DTA", content);
}

ProcessResult BoardTest::run_bridge(const std::vector<std::string>& args, const std::string& input,
                                    const std::map<std::string, std::string>& env) {
  ProcessOptions options;
  // The working directory is the one node_files lists, so files a program leaves there can be
  // checked by name.
  options.cwd = path("NODE");
  options.input = input;
  options.env = bridge_env(env);
  options.unset_env = bridge_unset_env(env);
  return run_process(program_path("mirabend"), args, options);
}

ProcessResult BoardTest::run_program(const std::string& name,
                                     const std::vector<std::string>& args) {
  ProcessOptions options;
  options.cwd = path("NODE");
  options.env = bridge_env({});
  options.unset_env = bridge_unset_env({});
  return run_process(program_path(name), args, options);
}

RunningBridge BoardTest::start_bridge(const std::map<std::string, std::string>& env,
                                      std::string_view keys, bool keyboard_stays_open,
                                      const std::vector<std::pair<int, int>>& fds) {
  // Hands back the running process, for tests that act while the bridge is still at work.
  return start_process(program_path("mirabend"), {"-cC:\\PCB\\MIRABE1.CFG"}, path("NODE"),
                       bridge_env(env), bridge_unset_env(env), keys, keyboard_stays_open, fds);
}

std::map<std::string, std::string> BoardTest::bridge_env(
    const std::map<std::string, std::string>& env) const {
  std::map<std::string, std::string> all = {{"MIRA_DRIVE_C", dir_.path()},
                                            {"MIRA_FAKE_NOW", kFakeNow}};
  // Applied last, so a test can replace even the drive directory or the clock.
  for (const auto& [k, v] : env) all[k] = v;
  return all;
}

std::vector<std::string> BoardTest::bridge_unset_env(
    const std::map<std::string, std::string>& env) const {
  std::vector<std::string> names = {"MIRA_CONSOLE", "MIRA_DEFAULT_DRIVE", "MIRA_TIME_SCALE",
                                    "NO_COLOR"};
  // A variable the test sets itself is taken off the list, or it would be both set and unset.
  for (const auto& [k, v] : env) std::erase(names, k);
  return names;
}

std::vector<std::string> BoardTest::node_files() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path("NODE")))
    names.push_back(e.path().filename().string());
  // Directory iteration has no defined order; sorting lets a test compare the result with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace mira::testing
