// dos_path.h: DOS paths on the host. Every path the programs meet (command
// line, configuration file, PCBOARD.DAT, names they build) is a DOS path and
// is turned into a host path here:
//   - "\" and "/" both separate components;
//   - a drive letter X: maps to the directory named by MIRA_DRIVE_X; an
//     unmapped drive is "Path not found" (76);
//   - a path starting with a separator is taken from the root of the current
//     drive (MIRA_DEFAULT_DRIVE, or the host's "/" when it is not set);
//   - components are matched case-insensitively; an exact match wins, two or
//     more case-only matches are "Path/File access error" (75);
//   - a name that does not exist yet gets its upper-case form when created;
//   - characters DOS forbids in a name are "Bad file name" (64).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mira {

enum class PathUse { kExisting, kCreate };

// Resolves a DOS path to a host path. Throws RunError.
std::string resolve_dos_path(std::string_view dos_path, PathUse use = PathUse::kExisting);

// How a DOS path was resolved, for a tool that explains the mapping.
struct DosPathTrace {
  char drive = 0;                       // the drive letter used (upper case); 0: none
  bool default_drive = false;           // a path from the root of the current drive
  std::string variable;                 // the variable that maps the drive ("MIRA_DRIVE_C")
  std::string root;                     // the host directory of the drive; empty when unmapped
  std::string host_path;                // the host path; empty when the path did not resolve
  int error = 0;                        // the error the resolution raised, 0 when none
  std::vector<std::string> case_twins;  // for 75: the entries that differ only in case
};

// Resolves as resolve_dos_path does, and tells how; never throws.
DosPathTrace trace_dos_path(std::string_view dos_path, PathUse use = PathUse::kExisting);

// The same in steps, for an open that tries a name before looking it up
// (the exact-case match wins anyway, and an open that finds it needs no
// look-up before it). First the path to try: the name as a kept listing of
// its directory spells it, a spelling found earlier in the run, or as
// written; its directories as kept, or (without `look_up_directories`) as
// written when they are not kept yet: an open that succeeds through them
// proves them (note_directories_as_written keeps them then).
struct FirstTry {
  std::string path;
  bool directories_known = true;   // false: the directories as written, not looked up
  bool as_written = true;          // the last name as written
  bool from_kept_listing = false;  // the name as a kept listing spells it
};
FirstTry first_try_path(std::string_view dos_path, bool look_up_directories);
void note_directories_as_written(std::string_view dos_path);
// After a first try through directories as written found nothing: lists
// the directory as written, which, where it opens, proves the directories
// and spells the name (first_try_path takes both from then on). False where
// it does not open (a directory spelt in another case) or is kept already.
bool list_directory_as_written(std::string_view dos_path);
// Then, when the first try found no file, the path resolved with the name
// matched against the directory's entries without case. `as_written_tried`:
// the name as written was the first try. `from_kept_listing` tells whether
// the name came from a listing read earlier in the run (a file since gone
// would want a fresh one).
std::string resolve_dos_path_after_miss(std::string_view dos_path, PathUse use,
                                        bool as_written_tried, bool* from_kept_listing = nullptr);

// Resolved directories and directory listings are kept for the run (they do
// not change while the programs run). A file the run itself creates is added
// to its directory's kept listing; forget_resolved_paths drops them all, for
// tests that rebuild directories under the same names.
void note_created_file(const std::string& host_path);
// Drops the kept listing of the directory that holds `host_path`: a name
// found in it turned out to be gone.
void forget_listing_of(const std::string& host_path);
void forget_resolved_paths();

// Whether a host path (resolved: no link in it) lies within the board: on
// one of the drives that MIRA_DRIVE_A .. MIRA_DRIVE_Z map (their
// directories resolved as well); with no drive mapped, within the directory
// `beside` lies in.
bool lies_on_mapped_drive(const std::string& resolved, const std::string& beside);

// Why no file could be opened for reading at a DOS path (file_exists said
// no), as one line for the sysop (error_file_line): the drive not mapped and
// the variable to set, the directory missing, no such file, a directory
// there, access refused.
std::string missing_file_line(std::string_view dos_path);

// True for a character DOS does not allow inside a file name (control codes,
// separators and " * + , : ; < = > ? [ ] |).
bool is_forbidden_name_char(unsigned char c);

// Throws "Bad file name" (64) when a name part built from outside input (a
// caller's initial, a node number) holds a character DOS does not allow.
void check_name_part(std::string_view part);

}  // namespace mira
