// file_commit.h: a group of files replaced as one step, whatever stops the
// run (an error, kill -9, a power cut).
//
// Every new file is written beside its target under a unique temporary name
// (target + ".MIRATMP." + six random characters), created exclusively: never
// through an existing file or link. A journal beside the group's main file
// names each temporary and its target before the temporary is created. When
// all temporaries are complete and on disk, a commit line ends the journal;
// only then are the temporaries renamed over their targets, and the journal
// is deleted last. A run stopped before the commit line is undone by
// deleting its temporaries; one stopped after it is finished by the renames
// still to do (a temporary that is gone was renamed already).
//
// The journal is held under an exclusive sharing lock while its run lives,
// so a journal that can be locked is one a stopped run left. Its lines:
//   MIRA JOURNAL <label>
//   T <target>\t<temporary>        one per file, in renaming order
//   COMMIT
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file.h"

namespace mira {

// A unique temporary name beside a host path.
std::string temporary_name_beside(const std::string& target);

// Creates a file that must not exist yet (O_CREAT|O_EXCL|O_NOFOLLOW), mode
// 0600: an existing file or link at the name is "File already exists" (58)
// and is left as it is.
DosFile create_exclusive_file(const std::string& host_path, int record_length);

// Gives an open file the mode, and where the system allows the owner and
// group, of another file; nothing when that file does not exist.
void take_mode_and_owner(const std::string& from, int fd);

// The file a replacement renames onto: a link followed to the file it names,
// the path itself when nothing is there. A directory or another file that is
// not a regular file there is "Path/File access error" (75), and so is a
// link whose target lies outside the board's drives (lies_on_mapped_drive);
// a name whose directory is missing is "Path not found" (76).
std::string replacement_target(const std::string& host_path);

// Copies one open file into another and checks the copy (same length, same
// bytes). The copy's write-back to the disk is started, not waited for: the
// commit of the group it belongs to puts it on disk. Throws RunError.
void copy_verified_into(const DosFile& from, const DosFile& to);

// Starts writing a file's changed bytes to the disk without waiting for
// them, so that the fsync of the commit finds most of its work done. Nothing
// where the system or the file system has no such call.
void start_write_back(const DosFile& f);

// fsync of the directory that holds a path.
void sync_directory_of(const std::string& host_path);

struct ReplacedFile {
  std::string target;     // host path, as replacement_target gives it
  std::string temporary;  // beside it
  DosFile file;           // the temporary, open until the commit
};

struct FileCommit {
  std::string journal;             // host path
  std::string label;               // what the run was, for the recovery's message
  DosFile held;                    // the journal, open under an exclusive lock
  std::deque<ReplacedFile> files;  // a reference to one stays valid as more are added
  bool named = false;              // the journal's name is on disk in its directory
  bool committed = false;
};

// Creates the journal (exclusively: one that is there already, or a link,
// is 58) and holds it.
void begin_commit(FileCommit& c, const std::string& journal, std::string_view label);

// Names a temporary for each target in the journal, puts the journal on
// disk (and, the first time, its name in the directory), then creates the
// temporaries. Each takes the mode and owner of its
// target, or of `mode_from` when the target does not exist yet. Returns the
// index in c.files of the first one added.
std::size_t add_replacements(FileCommit& c, const std::vector<std::string>& targets,
                             int record_length, const std::string& mode_from = "");

// Puts every temporary on disk (their write-back started together first, so
// the fsyncs wait for I/O already under way) and closes it, puts their names
// in the directory on disk, writes the commit line, renames the temporaries
// over their targets in order and deletes the journal.
void commit_files(FileCommit& c);

// After a failure before the commit line: closes and deletes the
// temporaries and the journal. After it: closes them and leaves the journal
// for the next run to finish. Never throws.
void abandon_commit(FileCommit& c) noexcept;

enum class Recovered { kNothing, kUndone, kFinished };
struct Recovery {
  Recovered what = Recovered::kNothing;
  std::string label;
};

// Finishes or undoes what a stopped run left under a journal, and deletes
// the journal. The journal may name only `own_targets` (host paths, as
// replacement_target gives them), each with a temporary named as
// temporary_name_beside names one; anything else in it, a link or anything
// but a regular file at its name, is "Path/File access error" (75) naming
// the journal, and nothing is deleted, renamed or created. A journal another
// live run holds is "Permission denied" (70).
// `own_targets` is asked only when there is a journal.
Recovery recover_commit(const std::string& journal,
                        const std::function<std::vector<std::string>()>& own_targets);

}  // namespace mira
