#include "convert/update_mode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/index_file.h"
#include "common/index_lookup.h"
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
#include "platform/dos_path.h"
#include "platform/file_io.h"
#include "platform/run_error.h"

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
// A verified backup first: a copy of the users file, read as the old users
// file. No other process may hold the users file open, since it is replaced.
void start_from_backup(ConvertRun& run) {
  const std::string users = users_target(run);
  const std::string backup = backup_target(run);
  DosFile old = open_dos_file(run.users_path, OpenMode::kInput);
  close_on_error(old, [&] {
    begin_file_group(run);
    const std::size_t u = add_replacements(run.commit, {users, backup}, kUsersRecordSize, users);
    copy_verified_into(old, run.commit.files[u + 1].file);
  });
  close_dos_file(old);
  DosFile alone = open_dos_file(run.users_path, OpenMode::kReadWriteExisting, Share::kExclusive);
  close_dos_file(alone);
}

DosFile& new_users_file(ConvertRun& run) { return run.commit.files[0].file; }
DosFile& old_users_file(ConvertRun& run) { return run.commit.files[1].file; }

// Every BBS user in the new order, with the old record the index names or a
// new one. Each record written is queued for the new index as it goes: the
// same entries a pass over the new file would give, without reading it back.
void carry_records_over(ConvertRun& run, RebuiltEntries& index) {
  const StampTexts now = stamp_texts(local_now());
  RecordReadAhead bbs_in = read_ahead_on(run.bbs_file);
  RecordReadAhead old_in = read_ahead_on(old_users_file(run));
  RecordWriteBehind users_out = write_behind_on(new_users_file(run));
  // An entry that names no record of the old file finds nobody.
  const long old_count = record_count(old_users_file(run));
  BbsRecord bbs = make_bbs_record(bbs_user_record_size(run.bbs_type));
  long added = 0, moved = 0, written_back = 0;
  ShownCounts shown;
  ProgressPace pace;
  try {
    for (long i = 1; i <= run.record_count; ++i) {
      const std::uint8_t* from = read_ahead_record(bbs_in, i);
      std::copy(from, from + bbs.bytes.size(), bbs.bytes.begin());
      const std::int16_t j = find_index_entry(run.index_prefix, bbs_name_field(run.bbs_type, bbs));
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
      queue_rebuilt_entry(index, i, rec);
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
    clear_index_name_cache();
    throw;
  }
  clear_index_name_cache();
}

// The index, written anew for the new users file from the entries queued as
// its records were written.
void rebuild_index(ConvertRun& run, const RebuiltEntries& index) {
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
  add_index_files(run, rebuilt_index_files(run.index_prefix, index));
  if (terminal) con_set_position({percent_at.row + 1, 1});
}

}  // namespace

void run_update_mode(ConvertRun& run) {
  show_update_screen(run.record_count);
  start_from_backup(run);
  RebuiltEntries index;
  if (file_length(old_users_file(run)) > 0) carry_records_over(run, index);
  rebuild_index(run, index);
  put_file_group_in_place(run, true);
  close_all_files(run);
  con_line("Update complete.");
}

}  // namespace mira
