// file_group.h: the converter's new files put in place as one step (see
// platform/file_commit.h): the users file, its backup and the index files of
// a full conversion or an update, the index files of MID. The journal lies
// beside the users file, named after it with ".MIRAJNL" added. Every run
// first finishes or undoes what a stopped run left there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convert/convert_run.h"
#include "convert/index_writer.h"

namespace mira {

// The host path the new users file is renamed onto: the users file, a link
// to it followed.
std::string users_target(const ConvertRun& run);

// The host path of the users file's backup, as replacements rename onto it.
std::string backup_target(const ConvertRun& run);

// The host paths of index files (DOS names), as replacements rename onto them.
std::vector<std::string> index_targets(const std::vector<std::string>& dos_names);

// Starts the run's group: the journal beside the users file.
void begin_file_group(ConvertRun& run);

// Finishes or undoes what a stopped run left, and says so on the screen.
// True when it finished one: the work that run was asked for is done.
bool recover_stopped_run(const ConvertRun& run);

// Writes each index file whole beside the file it replaces, in the group.
void add_index_files(ConvertRun& run, const std::vector<IndexFileBytes>& files);

// Puts the group in place. When the users file is among the files replaced,
// no other process may hold it open meanwhile (70), since a process that
// did would go on writing into the file replaced.
void put_file_group_in_place(ConvertRun& run, bool users_replaced);

}  // namespace mira
