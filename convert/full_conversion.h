// full_conversion.h: the converter's main job. Record n of the BBS user file
// becomes record n of the PCBoard users file, indexed in PCBNDX.A to Z.
// Without MID a fresh users file is built beside the old one (after the
// sysop confirms that a non-empty one may be replaced, with a verified backup
// copy); with MID every record is refreshed in place, and only empty slots
// get the defaults.
#pragma once

#include <string>
#include <string_view>

#include "convert/convert_run.h"

namespace mira {

// The PCBNDX record numbers are 16-bit.
constexpr long kMaxConvertibleRecords = 32767;

// Opens the BBS user file with the record length of its type and counts its
// whole records; a type code other than "1" to "4" opens nothing and gives 0.
void count_bbs_records(ConvertRun& run);

// Clears the screen: "There weren't any records to convert."
void show_no_records();

// A BBS user file the index cannot number: "Overflow" (6), before anything
// is written.
void refuse_too_many_records(const ConvertRun& run);

// Opens the users file: MID creates it empty when missing; a full
// conversion opens it only when it is there (its new one is written
// beside it). More than 32767 records is "Overflow" (6), before anything
// is copied or written.
void open_users_file(ConvertRun& run);

// The question before a non-empty users file is replaced. True on Y; false
// on N, and when there is no keyboard to answer (input ended or the console
// is off), since replacing the file unasked could lose it.
bool ask_to_continue();

// The backup's name: the users file path up to the first "." of its file
// name, followed by ".BAK" (C:\PCB\USERS and C:\PCB\USERS.DAT both give
// C:\PCB\USERS.BAK). A dot in a directory name is not taken, so the backup
// always lies beside the users file.
std::string backup_name(std::string_view users_path);

// The progress box and the pass over all records; the new index (and, but
// for MID, the new users file and with make_backup its backup, a verified
// copy of the old file) are put in place as one step when complete.
void convert_records(ConvertRun& run, bool make_backup);

// "Conversion of N record(s) was successful." after two empty lines.
void show_conversion_result(long count);

}  // namespace mira
