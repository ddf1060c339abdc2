#include "convert/update_mode.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/index_lookup.h"
#include "common/node_status.h"
#include "common/text.h"
#include "common/users_record.h"
#include "convert/file_group.h"
#include "convert/full_conversion.h"
#include "convert/index_writer.h"
#include "convert/record_batch.h"
#include "convert/record_mapping.h"
#include "convert/screen.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/file_io.h"
#include "platform/run_error.h"
#include "platform/test_seam.h"

namespace mira {
namespace {

constexpr int kFigureColumn = 25;
// Records written between two starts of the new file's write-back.
constexpr long kWriteBackRecords = 2048;
constexpr std::string_view kPercentRow = " 0 %   complete";

struct Counter {
  int row;
  std::string_view label;
};
constexpr Counter kRecordCounter{11, " Updating Record Number:"};
constexpr Counter kAddedCounter{12, "      New Records Added:"};
constexpr Counter kMovedCounter{13, "Number of records moved:"};

std::string figure(long value) { return printed_number(static_cast<double>(value)); }

void show_counter(const Counter& c, long value) {
  if (console_is_terminal())
    show_at(c.row, kFigureColumn, figure(value));
  else
    con_line(std::string(c.label) + figure(value));
}

// The counters as they stand. A plain console gets the record number, a
// count that changed since it was last shown, and all three at the end.
struct ShownCounts {
  long added = 0;
  long moved = 0;
};
void show_counters(ShownCounts& shown, long record, long added, long moved, bool last) {
  const bool all = last || console_is_terminal();
  show_counter(kRecordCounter, record);
  if (all || added != shown.added) show_counter(kAddedCounter, added);
  if (all || moved != shown.moved) show_counter(kMovedCounter, moved);
  shown = ShownCounts{added, moved};
}

// The total and the three counters at 0.
void show_update_screen(long total) {
  con_locate(10, 1);
  con_line("Total Number of Records:" + figure(total));
  for (const Counter& c : {kRecordCounter, kAddedCounter, kMovedCounter})
    con_line(std::string(c.label) + figure(0));
}

// The new users file, its backup and the new index are written beside the
// files they replace and put in place together when all are complete
// (convert/file_group.h). Until then the users file and the index stay as
// they were and agree with each other, so a run that stops part way leaves
// no record of the new order under the old index, where a caller would be
// given another user's record, and can simply be run again.
//
// The file replaced is the users file itself: a symbolic link to it is
// followed and stays, and the new file gets the old one's mode and, where
// the system allows, its owner and group.
//
// The users file is held open exclusively from the start of the run to its
// commit: a bridge or miraback that would change a record of the file being
// replaced meets a sharing conflict instead, and waits and tries again as
// for any other, until the new file is in place.
void hold_users_file(ConvertRun& run) {
  run.users_file = open_dos_file(run.users_path, OpenMode::kReadWriteExisting, Share::kExclusive,
                                 kUsersRecordSize);
  run.users_held = true;
  // More records than the index can number: no copy of it is made.
  if (record_count_at_open(run.users_file) > kMaxConvertibleRecords) throw_run_error(kOverflow);
}

// A node whose status record is marked (the bridge's "L ", or any mark a door
// leaves) has a call in the bridge or the door, which would write its
// changes into the users file being replaced. The nodes the sysop named dead
// are passed over.
struct MarkedNode {
  long record;
  std::string status;
};
std::vector<MarkedNode> nodes_in_door(const ConvertRun& run) {
  std::vector<MarkedNode> marked;
  DosFile f;
  if (trim_blanks(run.node_status_path).empty() ||
      !open_dos_file_if_exists(run.node_status_path, OpenMode::kInput, Share::kShared,
                               kNodeStatusSize * static_cast<int>(kMaxNodeNumber), f))
    return marked;
  std::vector<std::uint8_t> records(static_cast<std::size_t>(kNodeStatusSize * kMaxNodeNumber));
  close_on_error(f, [&] { read_record(f, 1, records.data()); });  // all nodes' records at once
  close_dos_file(f);
  for (long k = 1; k <= kMaxNodeNumber; ++k) {
    const std::uint8_t* rec = records.data() + (k - 1) * kNodeStatusSize;
    const std::string status = get_text(rec, kNodeStatusText);
    if (trim_blanks(cut_at_nul(status)).empty()) continue;
    const bool dead = std::any_of(run.dead_nodes.begin(), run.dead_nodes.end(),
                                  [&](long n) { return node_status_record_number(n) == k; });
    if (!dead) marked.push_back(MarkedNode{k, status});
  }
  return marked;
}

// True, after saying so, when a node is in the door.
bool refuse_nodes_in_door(const ConvertRun& run) {
  const std::vector<MarkedNode> marked = nodes_in_door(run);
  if (marked.empty()) return false;
  con_bell();
  for (const MarkedNode& m : marked)
    con_line("Node " + std::to_string(m.record) + " is marked \"" + visible_text(m.status) +
             "\" in the node status file " + visible_text(run.node_status_path) +
             ": a call is in the bridge or the door there.");
  con_line("The update would lose what the door writes: nothing was changed.");
  con_line("Run UPDT when no node is in the door. For a node known to be dead, add");
  con_line("DEAD:" + std::to_string(marked.front().record) +
           " (one word for each such node) to the command line.");
  return true;
}

// A verified backup first: a copy of the users file, read as the old users
// file.
void start_from_backup(ConvertRun& run) {
  const std::string users = users_target(run);
  const std::string backup = backup_target(run);
  begin_file_group(run);
  const std::size_t u = add_replacements(run.commit, {users, backup}, kUsersRecordSize, users);
  // The backup holds the users file's passwords: it takes that file's mode,
  // whatever an older backup had.
  take_mode_and_owner(users, run.commit.files[u + 1].file.fd);
  copy_verified_into(run.users_file, run.commit.files[u + 1].file);
}

DosFile& new_users_file(ConvertRun& run) { return run.commit.files[0].file; }
DosFile& old_users_file(ConvertRun& run) { return run.commit.files[1].file; }

// Every BBS user in the new order, with the old record the index names or a
// new one. Each record written is queued for the new index as it goes: the
// same entries a pass over the new file would give, without reading it back.
void carry_records_over(ConvertRun& run, LetterEntries& index) {
  const StampTexts now = stamp_texts(local_now());
  RecordReadAhead bbs_in = read_ahead_on(run.bbs_file);
  RecordReadAhead old_in = read_ahead_on(old_users_file(run));
  RecordWriteBehind users_out = write_behind_on(new_users_file(run));
  // An entry that names no record of the old file finds nobody.
  const long old_count = record_count(old_users_file(run));
  BbsRecord bbs = make_bbs_record(bbs_user_record_size(run.bbs_type));
  OldIndex old_index{run.index_prefix, {}};
  long added = 0, moved = 0, written_back = 0;
  ShownCounts shown;
  ProgressPace pace;
  try {
    for (long i = 1; i <= run.record_count; ++i) {
      const std::uint8_t* from = read_ahead_record(bbs_in, i);
      std::copy(from, from + bbs.bytes.size(), bbs.bytes.begin());
      const std::int16_t j = find_index_entry(old_index, bbs_name_field(run.bbs_type, bbs));
      UsersRecord rec;
      if (j < 1 || j > old_count) {
        ++added;
        rec = new_update_record(run.bbs_type, bbs, run.default_mask, now);
      } else {
        if (j != i) ++moved;
        from = read_ahead_record(old_in, j);
        std::copy(from, from + kUsersRecordSize, rec.bytes.begin());
        refresh_carried_over_record(run.bbs_type, bbs, rec, run.default_mask);
      }
      if (run.midnight) put_i16(rec.bytes.data(), kUserMinutesUsed, 0);
      queue_record(users_out, i, rec.bytes.data());
      queue_letter_entry(index, i, rec);
      if (users_out.count >= kRecordBatch) flush_records(users_out);
      // The records written so far go to the disk while the lookups go on,
      // so the commit's fsync has little left to wait for.
      if (i - written_back >= kWriteBackRecords) {
        start_write_back(new_users_file(run));
        written_back = i;
      }
      if (progress_due(pace, i, run.record_count))
        show_counters(shown, i, added, moved, i == run.record_count);
    }
    flush_records(users_out);
  } catch (...) {
    try {
      flush_records(users_out);  // the records done so far
    } catch (const RunError&) {
      // the first error is the one reported
    }
    throw;
  }
}

// The index, written anew for the new users file from the entries queued as
// its records were written.
void rebuild_index(ConvertRun& run, const LetterEntries& index) {
  const bool terminal = console_is_terminal();
  if (terminal) {
    con_locate(15, 1);
  } else {
    con_line();
  }
  con_line("Now writing PCBoard INDEX files...");
  con_line();
  const ConsolePos percent_at = con_position();
  con_line(kPercentRow);
  const DosFile& users = new_users_file(run);
  const long count = record_count(users);
  const std::uint64_t length = file_length(users);
  ProgressPace pace;
  for (long k = 1; k <= count; ++k) {
    if (!progress_due(pace, k, count)) continue;
    const std::string percent =
        figure(static_cast<long>(static_cast<std::uint64_t>(k) * 40000 / length)) + "% ";
    if (terminal) {
      con_set_position({percent_at.row, 1});
      con_write(percent);
    } else {
      con_line(overlay(kPercentRow, 1, percent));
    }
  }
  add_index_files(run, letter_index_files(run.index_prefix, index));
  if (terminal) con_set_position({percent_at.row + 1, 1});
}

// True when the BBS user file is no longer the file that was counted: another
// file at its name, or one of another length or time. The new order was read
// from a file that is gone, and would leave users out of the index.
bool bbs_file_changed(const ConvertRun& run) {
  DosFile now = open_dos_file(run.bbs_user_path, OpenMode::kInput);
  const FileStamp& was = run.bbs_stamp;
  const FileStamp& is = now.opened;
  close_dos_file(now);
  return is.device != was.device || is.inode != was.inode || is.size != was.size ||
         is.mtime_ns != was.mtime_ns;
}

}  // namespace

UpdateOutcome run_update_mode(ConvertRun& run) {
  hold_users_file(run);
  if (refuse_nodes_in_door(run)) return UpdateOutcome::kRefused;
  show_update_screen(run.record_count);
  start_from_backup(run);
  LetterEntries index;
  if (file_length(old_users_file(run)) > 0) carry_records_over(run, index);
  rebuild_index(run, index);
  pause_point("commit");
  if (bbs_file_changed(run)) {
    close_all_files(run);  // the new files go: the users file and the index stay as they were
    con_line();
    con_line("The main BBS User file " + visible_text(run.bbs_user_path) +
             " changed during the update");
    con_line("(the BBS packed or replaced it?): the update was undone, nothing was changed.");
    con_line("Run UPDT again when the BBS has finished with the file.");
    return UpdateOutcome::kUndone;
  }
  put_file_group_in_place(run, true);
  close_all_files(run);
  con_line("Update complete.");
  return UpdateOutcome::kComplete;
}

}  // namespace mira
