#include "convert/full_conversion.h"

#include <algorithm>

#include "common/text.h"
#include "common/users_record.h"
#include "convert/index_writer.h"
#include "convert/record_batch.h"
#include "convert/record_mapping.h"
#include "convert/screen.h"
#include "platform/clock.h"
#include "platform/console.h"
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

}  // namespace

void count_bbs_records(ConvertRun& run) {
  run.record_count = 0;
  const int length = bbs_user_record_size(run.bbs_type);
  if (length == 0) return;
  run.bbs_file = open_dos_file(run.bbs_user_path, OpenMode::kReadWrite, Share::kShared, length);
  run.record_count = record_count(run.bbs_file);
}

void show_no_records() {
  con_clear();
  con_line("There weren't any records to convert.");
}

void refuse_too_many_records(const ConvertRun& run) {
  if (run.record_count > kMaxConvertibleRecords) throw_run_error(kOverflow);
}

void open_users_file(ConvertRun& run) {
  run.users_file =
      open_dos_file(run.users_path, OpenMode::kReadWrite, Share::kShared, kUsersRecordSize);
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

void start_users_file_anew(ConvertRun& run) {
  copy_file_verified(run.users_path, backup_name(run.users_path));
  close_dos_file(run.users_file);
  run.users_file =
      open_dos_file(run.users_path, OpenMode::kOutput, Share::kShared, kUsersRecordSize);
}

void convert_records(ConvertRun& run) {
  reset_index_files_with_display(run.index_prefix);
  if (console_is_terminal()) {
    show_at(15, 17, std::string(45, ' '));
    show_at(15, 17, kProgressLabel);
  }
  const StampTexts now = stamp_texts(local_now());
  const bool max100 = run.bbs_type == BbsType::kMax100;
  RecordReadAhead bbs_in = read_ahead_on(run.bbs_file);
  RecordReadAhead users_in = read_ahead_on(run.users_file);
  RecordWriteBehind users_out = write_behind_on(run.users_file);
  LetterEntries index;
  // Every users record is on disk before its index entry is written; after
  // an error the records done so far are written, with their entries.
  bool records_written = true;
  auto write_queued = [&] {
    records_written = false;
    flush_records(users_out);
    records_written = true;
    write_letter_entries(run.index_prefix, index);
  };
  ProgressPace pace;
  bool yes_owed = false;  // "Yes, it did it." not yet on the screen
  BbsRecord bbs = make_bbs_record(bbs_user_record_size(run.bbs_type));
  try {
    for (long i = 1; i <= run.record_count; ++i) {
      const bool shown = progress_due(pace, i, run.record_count);
      if (shown) show_record_number(i);
      const std::uint8_t* from = read_ahead_record(bbs_in, i);
      std::copy(from, from + bbs.bytes.size(), bbs.bytes.begin());
      UsersRecord rec;
      from = read_ahead_record(users_in, i);
      std::copy(from, from + kUsersRecordSize, rec.bytes.begin());
      const bool empty_slot = cut_at_nul(get_text(rec.bytes.data(), kUserName)).empty();
      if (!run.midnight || empty_slot) {
        if (max100) yes_owed = true;
        apply_new_record_defaults(run.bbs_type, rec, run.default_mask, now);
      }
      if (shown && yes_owed) {
        con_line("Yes, it did it.");
        yes_owed = false;
      }
      apply_mapping(run.bbs_type, bbs, rec, run.default_mask);
      queue_record(users_out, i, rec.bytes.data());
      queue_letter_entry(index, i, rec);
      if (i % kIndexBatch == 0) {
        write_queued();
      } else if (users_out.count >= kRecordBatch) {
        records_written = false;
        flush_records(users_out);
        records_written = true;
      }
    }
    write_queued();
  } catch (...) {
    if (records_written) {
      try {
        write_queued();
      } catch (...) {
        // the first error is the one reported
      }
    }
    throw;
  }
}

void show_conversion_result(long count) {
  con_line();
  con_line();
  con_line("Conversion of " + decimal_text_no_blank(static_cast<double>(count)) +
           (count == 1 ? " record was successful." : " records was successful."));
}

}  // namespace mira
