// pcboard_dat.h: PCBOARD.DAT, PCBoard's configuration file, as the three
// programs read it: lines 1 to 26 are skipped (a file of fewer than 26 lines
// is "Input past end of file", 62), the following lines are counted from 27.
// A line the file does not reach stays empty.
//   LINE  CONSTANT                  VALUE
//     28  kDatIndexPrefix           PCBNDX prefix
//     29  kDatUsersFile             users file
//     32  kDatPwrdFile              PWRD
//     41  kDatNodeStatusFile        node status file
//     52  kDatSerialPort            serial port (4th character: the port number)
//     53  kDatLockedPortSpeed       locked port speed
//     54  kDatPortSpeedLocked       "-1": port speed locked
//     57  kDatCtsOff                "-1": CTS flow control off
//     90  kDatMultiNode             multi-node flag
//     91  kDatNodeNumber            node number
//    107  kDatNewUserConferences    conference registrations of new users
//    112  kDatEventActive           event active
//    113  kDatEventTime             event time
//    116  kDatSlideEvent            slide event
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mira {

constexpr int kDatIndexPrefix = 28, kDatUsersFile = 29, kDatPwrdFile = 32, kDatNodeStatusFile = 41,
              kDatSerialPort = 52, kDatLockedPortSpeed = 53, kDatPortSpeedLocked = 54,
              kDatCtsOff = 57, kDatMultiNode = 90, kDatNodeNumber = 91,
              kDatNewUserConferences = 107, kDatEventActive = 112, kDatEventTime = 113,
              kDatSlideEvent = 116;
constexpr int kPcboardDatLastLine = 116;

struct PcboardDat {
  std::array<std::string, kPcboardDatLastLine + 1> line;  // line[n] is line n
  int lines_read = 0;                                     // the last line number reached
};

// Reads the file; stops after line `last_line` (0: at the end of the file).
PcboardDat read_pcboard_dat(std::string_view path, int last_line = 0);

// The node number of line 91: the decimal text, without blanks, of the
// line's numeric value ("05" gives "5", a text that is no number "0");
// empty when the file ends before line 91.
std::string node_number_text(const PcboardDat& dat);

// The highest node number a board can have.
constexpr long kMaxNodeNumber = 255;

// A node number outside 0 to 255 is "Illegal function call" (5): PCBOARD.SYS
// holds the node in one byte, and such a number would name a node status
// record gigabytes into the file. Checked before any file is touched.
void check_node_number(std::string_view node_number);

using ConferenceMask = std::array<std::uint8_t, 5>;

// The default conference mask of line 107: trailing blanks removed, cut or
// filled to 40 characters, upper-cased; an X at position p sets bit p mod 8
// of byte p div 8.
ConferenceMask default_conference_mask(std::string_view line107);

}  // namespace mira
