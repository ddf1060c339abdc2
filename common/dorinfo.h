// dorinfo.h: RBBS 17.2's drop file DORINFOn.DEF, CR LF text. The bridge
// reads its first twelve lines, miraback the first eight; they use:
//   LINE  CONSTANT              VALUE
//      4  kDorinfoSerialPort    serial port, "COM2" (COM0 for a local call)
//      5  kDorinfoPortSpeed     port speed, "2400 BAUD,N,8,1" (0 for a local call)
//      7  kDorinfoFirstName     caller's first name
//      8  kDorinfoLastName      caller's last name
//     11  kDorinfoSecurity      security level
//     12  kDorinfoMinutesLeft   minutes left
// Line 6 holds RBBS's network type, never a speed.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace mira {

using DorinfoLines = std::array<std::string, 12>;

// Where each line stands in DorinfoLines: line n at n - 1.
constexpr std::size_t kDorinfoSerialPort = 4 - 1, kDorinfoPortSpeed = 5 - 1,
                      kDorinfoFirstName = 7 - 1, kDorinfoLastName = 8 - 1,
                      kDorinfoSecurity = 11 - 1, kDorinfoMinutesLeft = 12 - 1;

// The caller the file names, from its lines 7 and 8: first and last name,
// each trimmed and in upper case, one blank between. The bridge takes the
// caller by it and miraback checks the hand-over by it: one rule, so that
// the two cannot drift apart.
std::string dorinfo_caller_name(std::string_view first_name, std::string_view last_name);

}  // namespace mira
