/*
 * Collects the files a run replaces in run.commit and puts them in place together. A conversion
 * calls recover_stopped_run first, later begin_file_group, which fixes the journal's path, then
 * queues its files and ends with put_file_group_in_place. Queueing and recovery take their host
 * paths from the same target functions, so both mean the same files.
 */
#include "convert/file_group.h"

#include "common/index_file.h"
#include "common/text.h"
#include "convert/full_conversion.h"
#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/file_io.h"
#include "platform/run_error.h"

namespace mira {
namespace {

std::string journal_for(const std::string& users) { return users + ".MIRAJNL"; }

// What the run is, as the journal keeps it for the recovery's message.
std::string run_label(const ConvertRun& run) {
  if (run.update) return run.midnight ? "UPDT MID" : "UPDT";
  return run.midnight ? "MID" : "conversion";
}

}  // namespace

std::string users_target(const ConvertRun& run) {
  return replacement_target(resolve_dos_path(run.users_path, PathUse::kCreate));
}

std::string backup_target(const ConvertRun& run) {
  return replacement_target(resolve_dos_path(backup_name(run.users_path), PathUse::kCreate));
}

std::vector<std::string> index_targets(const std::vector<std::string>& dos_names) {
  std::vector<std::string> out;
  out.reserve(dos_names.size());
  for (const std::string& name : dos_names)
    out.push_back(replacement_target(resolve_dos_path(name, PathUse::kCreate)));
  return out;
}

void begin_file_group(ConvertRun& run) {
  begin_commit(run.commit, journal_for(users_target(run)), run_label(run));
}

bool recover_stopped_run(const ConvertRun& run) {
  std::string journal;
  try {
    journal = journal_for(users_target(run));
  } catch (const RunError&) {
    return false;  // no users file can be there, nor a journal beside it
  }
  // The files a run of the converter replaces, and nothing else.
  const Recovery r = recover_commit(journal, [&] {
    std::vector<std::string> own = index_targets(index_file_names(run.index_prefix));
    own.push_back(users_target(run));
    own.push_back(backup_target(run));
    return own;
  });
  // A run stopped before its journal said what it was has no label.
  const std::string who =
      r.label.empty() ? "A stopped run" : "A stopped run (" + visible_text(r.label) + ")";
  switch (r.what) {
    // Only a finished run gives true. After an undone one the work is still to be done, so the
    // caller gets the same false as when nothing was found.
    case Recovered::kNothing:
      return false;
    case Recovered::kUndone:
      con_line(who + " was undone: the files it had not finished are removed.");
      return false;
    case Recovered::kFinished:
      con_line(who + " was completed: its new files are in place.");
      return true;
  }
  return false;
}

void add_index_files(ConvertRun& run, const std::vector<IndexFileBytes>& files) {
  std::vector<std::string> names;
  for (const IndexFileBytes& f : files) names.push_back(f.name);
  // The names keep the order of files, so files[k] belongs to slot first + k. With two files
  // queued before, first is 2 and files[25] goes to slot 27.
  const std::size_t first = add_replacements(run.commit, index_targets(names), 0);
  for (std::size_t k = 0; k < files.size(); ++k)
    write_all_at(run.commit.files[first + k].file.fd, files[k].bytes, 0);
}

void put_file_group_in_place(ConvertRun& run, bool users_replaced) {
  DosFile alone;
  if (users_replaced) {
    if (run.users_held) {
      alone = run.users_file;  // held exclusively since the run began
      // The descriptor now belongs to alone; users_file is emptied so that it has one owner.
      run.users_file = DosFile{};
      run.users_held = false;
    } else {
      // The run's own shared handle is let go before the file is asked for exclusively.
      close_dos_file(run.users_file);
      alone = open_dos_file(run.users_path, OpenMode::kReadWriteOrCreate, Share::kExclusive);
    }
  }
  // The exclusive handle spans the whole commit and is closed after it.
  close_on_error(alone, [&] { commit_files(run.commit); });
  close_dos_file(alone);
}

}  // namespace mira
