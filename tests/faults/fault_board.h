// fault_board.h: the board of the bridge's process tests (tests/bridge/
// board.h), set up for a whole call on node 1, and what a fault test needs
// beside it: a run of either program with the fault's process settings, the
// board's files before and after, and the faults that are arranged on disk.
#pragma once

#include <map>
#include <string>

#include "tests/bridge/board.h"

namespace mira::testing {

// Path under the board -> bytes, for the regular files that a run may
// change: everything but the flag files (NODE) and the activity log.
using Files = std::map<std::string, std::string>;

std::string le16(int v);
void poke(std::string& image, std::size_t at, const std::string& bytes);

class FaultBoard : public BoardTest {
 protected:
  // Runs a program in NODE with the configuration C:\PCB\MIRABE1.CFG, the
  // answer Y at the graphics question, and the fault's settings.
  ProcessResult run(const std::string& program, ProcessOptions options = {});
  Files board_files() const;
  // The board of a whole call on node 1: Maximus 1.02, one node (drop file
  // LASTUSER.BBS, flag files MIRABEER.*), the caller JOHN DOE users record
  // 2 at level 10 (5 + 20 from the BBS), the node data file.
  void write_call_board();
  // Empties the board for the next case of a table: no file, the four
  // directories.
  void clear_board() const;
  std::string log() const { return read("DOOR/DALVIG1.LOG"); }

  // The faults on disk. A read-only file needs a child that obeys file
  // modes (see obey_file_modes); a test skips when that cannot be had.
  void make_read_only(const std::string& relative) const;
  void make_directory(const std::string& relative) const;
  // A link to /dev/full (a disk with no room left) at the file: the
  // programs take neither a link at their own files nor a device, so it is
  // refused before anything is written through it.
  void put_on_full_disk(const std::string& relative) const;
};

}  // namespace mira::testing
