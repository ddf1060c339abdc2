/*
 * Builds the board directory that fault tests damage, runs a program on it and captures its files
 * for comparison. A case typically clears the board, writes it again, arranges a fault on disk,
 * takes a snapshot with board_files, then calls run and compares a second snapshot.
 */
#include "tests/faults/fault_board.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace mira::testing {

// Low byte first, bits above the sixteenth dropped: 600 (0x0258) gives 0x58, 0x02.
std::string le16(int v) {
  return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}

// The image keeps its length only while at + bytes.size() stays within it; a start past the end
// throws std::out_of_range.
void poke(std::string& image, std::size_t at, const std::string& bytes) {
  image.replace(at, bytes.size(), bytes);
}

ProcessResult FaultBoard::run(const std::string& program, ProcessOptions options) {
  // Overrides the caller's cwd, input and unset_env; env entries under other names are kept.
  options.cwd = path("NODE");
  options.input = "Y\r";
  options.env["MIRA_DRIVE_C"] = path(".");
  options.env["MIRA_FAKE_NOW"] = kFakeNow;
  options.unset_env = {"MIRA_CONSOLE", "MIRA_DEFAULT_DRIVE", "MIRA_TIME_SCALE"};
  return run_process(program_path(program), {"-cC:\\PCB\\MIRABE1.CFG"}, options);
}

void FaultBoard::write_call_board() {
  write_config("3");
  write_pcboard_dat();
  write_standard_board();
  write("PCB/NODES", std::string(53, 'x'));
  write("BBS/LASTUSER.BBS", maximus_lastus("John Doe", 45, 5, 0));
  write_node_data("1", "0\r\n012990\r\n");
}

Files FaultBoard::board_files() const {
  Files files;
  const std::filesystem::path root = path(".");
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    // The check follows links, and reading /dev/full would never reach an end.
    if (!e.is_regular_file()) continue;  // a file on the full disk is a device
    const std::string name = std::filesystem::relative(e.path(), root).string();
    if (name.starts_with("NODE/") || name == "DOOR/DALVIG1.LOG") continue;
    files[name] = read_file(e.path().string());
  }
  return files;
}

void FaultBoard::clear_board() const {
  const std::filesystem::path root = path(".");
  // Deleting entries needs write permission on their directory; PCB must exist here, or this
  // throws.
  std::filesystem::permissions(path("PCB"), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
  for (const auto& e : std::filesystem::directory_iterator(root)) std::filesystem::remove_all(e);
  for (const char* d : {"DOOR", "BBS", "PCB", "NODE"}) std::filesystem::create_directory(path(d));
}

void FaultBoard::make_read_only(const std::string& relative) const {
  ::chmod(path(relative).c_str(), 0444);
}

void FaultBoard::make_directory(const std::string& relative) const {
  // A missing path is fine, but a directory with entries throws.
  std::filesystem::remove(path(relative));
  std::filesystem::create_directory(path(relative));
}

void FaultBoard::put_on_full_disk(const std::string& relative) const {
  std::filesystem::remove(path(relative));
  std::filesystem::create_symlink("/dev/full", path(relative));
}

}  // namespace mira::testing
