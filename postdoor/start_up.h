// start_up.h: steps 1 to 8 of miraback: the command line, the configuration
// file, the existence tests, the PCBOARD.DAT settings and PCBOARD.SYS.
#pragma once

#include <string>
#include <string_view>

#include "postdoor/run.h"

namespace mira {

// The configuration path of a command tail: the rest of the last word that
// begins with "-C"; empty when there is none. "/C" is not a switch here.
std::string config_path_from(std::string_view tail);

void parse_command_line(PostdoorRun& run);     // 1. an empty command line: usage; MULTI
void check_config_file(PostdoorRun& run);      // 2.
void read_configuration(PostdoorRun& run);     // 3. lines 1 to 4
void check_data_files(PostdoorRun& run);       // 4. PCBOARD.DAT, then the BBS file
void read_pcboard_settings(PostdoorRun& run);  // 5. lines 29, 41 and 91
void derive_directories(PostdoorRun& run);     // 6.
void check_settings(PostdoorRun& run);         // 7. users file, BBS file, type code
void check_pcboard_sys(PostdoorRun& run);      // 8.

}  // namespace mira
