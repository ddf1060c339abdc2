// start_up.h: the converter's start-up: screen and banner, command line,
// usage text, the checks for the files it needs, the configuration file and
// PCBOARD.DAT; and the texts that end a run: the closing lines and the
// messages of the error handler.
#pragma once

#include <string_view>

#include "convert/convert_run.h"
#include "platform/run_error.h"

namespace mira {

// Clears the screen and writes the banner.
void show_banner();

// Scans the command tail (already upper-cased): -C or /C followed by the
// configuration file path (a later one wins), MID, UPDT, DEAD:n (node n
// is known to be dead: UPDT may run although its node status record is
// marked); other words are ignored. False when no configuration file path
// results, or a DEAD word names no node number.
constexpr std::string_view kDeadNodeWord = "DEAD:";
bool parse_command_line(std::string_view tail, ConvertRun& run);

void show_usage();

// Two bells, then "<what>" + path + " does not exist.", then the line that
// says why (missing_file_line: an unmapped drive names its variable).
void show_missing_file(std::string_view what, std::string_view path);
constexpr std::string_view kMissingConfig = "The Config File you specified, namely ";
constexpr std::string_view kMissingPcboardDat = "The PCB DATAFILE you specified, namely ";
constexpr std::string_view kMissingBbsUsers = "The main BBS User file you specified, namely ";

// Reads configuration lines 1 to 4 into the run.
void read_settings(ConvertRun& run);

// "Parsing PCBOARD.DAT...", then lines 28, 29 and 107 into the run, and the
// default conference mask.
void read_pcboard_settings(ConvertRun& run);

// An empty line and the line that tells the sysop where to get help.
void show_closing_lines();
constexpr std::string_view kSupportLine =
    "For help, see Support in the README; miracheck -c<config file> checks a board.";

// The error handler's message for an error: the line that names the file
// and the cause (error_file_line), then the bad-path message or the
// unexpected-error lines with its number (reported as a fault only where
// the sysop cannot mend the cause, is_mendable).
void show_error_message(const RunError& e);

}  // namespace mira
