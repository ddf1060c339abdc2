#include "convert/full_conversion.h"

#include "common/text.h"
#include "common/users_record.h"
#include "convert/index_writer.h"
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
  const LocalTime now = local_now();
  const bool max100 = run.bbs_type == BbsType::kMax100;
  LetterCounts counts{};
  ProgressPace pace;
  bool yes_pending = false;  // "Yes, it did it." owed to the screen
  BbsRecord bbs = make_bbs_record(bbs_user_record_size(run.bbs_type));
  for (long i = 1; i <= run.record_count; ++i) {
    const bool shown = progress_due(pace, i, run.record_count);
    if (shown) show_record_number(i);
    read_record(run.bbs_file, i, bbs.bytes.data());
    UsersRecord rec = read_users_record(run.users_file, i);
    const bool empty_slot = cut_at_nul(get_text(rec.bytes.data(), kUserName)).empty();
    if (!run.midnight || empty_slot) {
      if (max100) yes_pending = true;
      apply_new_record_defaults(run.bbs_type, rec, run.default_mask, now);
    }
    if (shown && yes_pending) {
      con_line("Yes, it did it.");
      yes_pending = false;
    }
    apply_mapping(run.bbs_type, bbs, rec, run.default_mask);
    write_users_record(run.users_file, i, rec);
    append_letter_entry(run.index_prefix, counts, i, rec);
  }
}

void show_conversion_result(long count) {
  con_line();
  con_line();
  con_line("Conversion of " + decimal_text_no_blank(static_cast<double>(count)) +
           (count == 1 ? " record was successful." : " records was successful."));
}

}  // namespace mira
