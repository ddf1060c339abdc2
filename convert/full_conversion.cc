#include "convert/full_conversion.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "common/bbs_profile.h"
#include "common/index_file.h"
#include "common/text.h"
#include "common/users_record.h"
#include "convert/file_group.h"
#include "convert/index_writer.h"
#include "convert/record_batch.h"
#include "convert/record_mapping.h"
#include "convert/screen.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_commit.h"
#include "platform/keyboard.h"
#include "platform/run_error.h"

namespace mira {
namespace {

constexpr std::string_view kProgressLabel = "    Now converting record number ";

void show_record_number(long i) {
  if (console_is_terminal()) {
    con_locate(15, 51);
    con_line(decimal_text_no_blank(static_cast<double>(i)));
  } else {
    con_line(std::string(kProgressLabel) + decimal_text_no_blank(static_cast<double>(i)));
  }
}

void try_unlock(const DosFile& f, long first, long count) noexcept {
  try {
    unlock_records(f, first, count);
  } catch (const RunError&) {
    // the locks go with the file at the end of the run
  }
}

// Runs op() and returns 0, or the error number it failed with.
template <typename Op>
int error_number_of(Op&& op) {
  try {
    op();
  } catch (const RunError& e) {
    return e.number;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return 0;
}

}  // namespace

void count_bbs_records(ConvertRun& run) {
  run.record_count = 0;
  const int length = bbs_user_record_size(run.bbs_type);
  if (length == 0) return;
  run.bbs_file =
      open_dos_file(run.bbs_user_path, OpenMode::kReadWriteOrCreate, Share::kShared, length);
  // Its stamp as counted, for the update's check that it is still the file
  // it read the new order from.
  run.bbs_stamp = file_stamp(run.bbs_file);
  run.record_count = records_in(run.bbs_file, static_cast<std::uint64_t>(run.bbs_stamp.size));
}

void show_no_records() {
  con_clear();
  con_line("There weren't any records to convert.");
}

void refuse_too_many_records(const ConvertRun& run) {
  if (run.record_count > kMaxConvertibleRecords) throw_run_error(kOverflow);
}

void open_users_file(ConvertRun& run) {
  // The users file's target first: a link to a file outside the board is
  // refused, for MID's writes in place as for a replacement.
  users_target(run);
  if (!run.midnight) {
    // A full conversion writes its users file beside the old one and puts it
    // in place at the end: a missing one is not created here, so that a run
    // that fails leaves the board without one, as it found it. Without one,
    // its directory must be there for the new one (users_target: 76 now,
    // before anything is converted).
    open_dos_file_if_exists(run.users_path, OpenMode::kReadWriteExisting, Share::kShared,
                            kUsersRecordSize, run.users_file);
  } else {
    run.users_file = open_dos_file(run.users_path, OpenMode::kReadWriteOrCreate, Share::kShared,
                                   kUsersRecordSize);
  }
  // More records than the index can number: not a users file this board
  // made, and never copied (a sparse file of that length would take long).
  if (run.users_file.fd >= 0 && record_count(run.users_file) > kMaxConvertibleRecords)
    throw_run_error(kOverflow);
}

bool ask_to_continue() {
  con_line("****  CAUTION - The target PCBoard 14.x userfile is not empty.");
  con_line();
  con_line("Do you wish to CONTINUE (Y/N)? ");
  keyboard_open();
  bool answer = false;
  for (;;) {
    const int key = keyboard_read(-1);
    if (key == kKeyNone) {
      if (keyboard_fd() < 0) break;  // no keyboard: nothing is replaced
      continue;
    }
    if (key == 'Y' || key == 'y') {
      answer = true;
      break;
    }
    if (key == 'N' || key == 'n') break;
  }
  keyboard_close();
  return answer;
}

std::string backup_name(std::string_view users_path) {
  const auto name_start = users_path.find_last_of("\\/:");
  const auto dot = users_path.find('.', name_start == std::string_view::npos ? 0 : name_start + 1);
  return std::string(users_path.substr(0, dot)) + ".BAK";
}

namespace {

// Whatever the run replaces is checked first: a directory where an index
// file belongs stops it before anything is written.
void check_index_targets(const ConvertRun& run) {
  index_targets(index_file_names(run.index_prefix));
}

// The users file the records go to. A fresh users file (and its backup) is
// made beside the old one, which stays in place with its index until the
// new files are complete. MID refreshes the records in place, a batch at a
// time under the records' locks, so that a node's change between the read
// and the write is not lost.
const DosFile* users_output(ConvertRun& run, bool make_backup) {
  if (run.midnight) return &run.users_file;
  begin_file_group(run);
  const std::string users = users_target(run);
  const std::size_t u = add_replacements(run.commit, {users}, kUsersRecordSize);
  if (make_backup) {
    const std::string backup = backup_target(run);
    const std::size_t b = add_replacements(run.commit, {backup}, 0, users);
    // The backup holds the users file's passwords: it takes that file's
    // mode, whatever an older backup had.
    take_mode_and_owner(users, run.commit.files[b].file.fd);
    copy_verified_into(run.users_file, run.commit.files[b].file);
  }
  return &run.commit.files[u].file;
}

// MID: the batch's records as they are now, read under their locks.
void read_batch_in_place(const DosFile& out, long first, long count,
                         std::vector<std::uint8_t>& batch) {
  lock_records_waiting(out, first, count);
  read_records(out, first, count, batch.data());
  // A record the file holds only the start of does not exist yet: a run
  // stopped by kill -9 in the middle of the write that made the file grow
  // leaves one at the end, cut at a page boundary. It is made from the
  // defaults, as the stopped run would have made it.
  const long whole = record_count(out);
  if (whole < first + count - 1) {
    const long from = std::max(whole + 1, first) - first;
    std::fill(batch.begin() + from * kUsersRecordSize, batch.end(), 0);
  }
}

// What the mapping carries from one record to the next.
struct RecordMapping {
  StampTexts now;
  RecordReadAhead bbs_in;
  BbsRecord bbs;
  LetterEntries index{};
  ProgressPace pace{};
  // Maximus 1.00's screen has a line of its own (common/bbs_profile.h):
  // "Yes, it did it." after a new record whose number is shown.
  bool says_yes = false;
  bool yes_owed = false;  // not yet on the screen
};

// BBS record i mapped into its slot of the batch, its index entry queued.
void map_record(const ConvertRun& run, RecordMapping& m, long i, std::uint8_t* slot) {
  const bool shown = progress_due(m.pace, i, run.record_count);
  if (shown) show_record_number(i);
  const std::uint8_t* from = read_ahead_record(m.bbs_in, i);
  std::copy(from, from + m.bbs.bytes.size(), m.bbs.bytes.begin());
  UsersRecord rec;
  std::copy(slot, slot + kUsersRecordSize, rec.bytes.begin());
  const bool empty_slot = cut_at_nul(text_view(rec.bytes.data(), kUserName)).empty();
  if (!run.midnight || empty_slot) {
    if (m.says_yes) m.yes_owed = true;
    apply_new_record_defaults(run.bbs_type, rec, run.default_mask, m.now);
  }
  if (shown && m.yes_owed) {
    con_line("Yes, it did it.");
    m.yes_owed = false;
  }
  apply_mapping(run.bbs_type, m.bbs, rec, run.default_mask);
  std::copy(rec.bytes.begin(), rec.bytes.end(), slot);
  queue_letter_entry(m.index, i, rec);
}

// Writes the `done` records mapped of a batch, also those before one that
// failed (a refresh in place keeps them; a new file goes with the rest of
// the run); MID's locks are released. The first error, of the mapping
// (`failed`) or of the write, is the one reported.
void write_batch(const ConvertRun& run, const DosFile& out, long first, long count, long done,
                 int failed, const std::vector<std::uint8_t>& batch) {
  if (done > 0) {
    const int write_failed =
        error_number_of([&] { write_records(out, first, done, batch.data()); });
    if (failed == 0) failed = write_failed;
  }
  if (failed != 0) {
    if (run.midnight) try_unlock(out, first, count);
    throw_run_error(failed);
  }
  // A new file heads for the disk while the conversion goes on, so the
  // commit's fsync has little left to wait for.
  if (!run.midnight && (first / kRecordBatch) % 8 == 7) start_write_back(out);
  if (run.midnight) unlock_records(out, first, count);
}

}  // namespace

void convert_records(ConvertRun& run, bool make_backup) {
  show_index_reset();
  check_index_targets(run);
  const DosFile* out = users_output(run, make_backup);
  if (console_is_terminal()) {
    show_at(15, 17, std::string(45, ' '));
    show_at(15, 17, kProgressLabel);
  }
  RecordMapping m{
      .now = stamp_texts(local_now()),
      .bbs_in = read_ahead_on(run.bbs_file),
      .bbs = make_bbs_record(bbs_user_record_size(run.bbs_type)),
      .says_yes = bbs_profile(run.bbs_type).conversion_end == ConversionEnd::kAtLastRecord};
  std::vector<std::uint8_t> batch;
  for (long first = 1; first <= run.record_count; first += kRecordBatch) {
    const long count = std::min(kRecordBatch, run.record_count - first + 1);
    batch.assign(static_cast<std::size_t>(count) * kUsersRecordSize, 0);
    if (run.midnight) read_batch_in_place(*out, first, count, batch);
    long done = 0;
    const int failed = error_number_of([&] {
      for (; done < count; ++done)
        map_record(run, m, first + done,
                   batch.data() + static_cast<std::size_t>(done) * kUsersRecordSize);
    });
    write_batch(run, *out, first, count, done, failed, batch);
  }
  if (run.midnight) begin_file_group(run);
  add_index_files(run, letter_index_files(run.index_prefix, m.index));
  put_file_group_in_place(run, !run.midnight);
}

void show_conversion_result(long count) {
  con_line();
  con_line();
  con_line("Conversion of " + decimal_text_no_blank(static_cast<double>(count)) +
           (count == 1 ? " record was successful." : " records was successful."));
}

}  // namespace mira
