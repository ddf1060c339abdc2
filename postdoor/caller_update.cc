#include "postdoor/caller_update.h"

#include <algorithm>
#include <array>

#include "common/bbs_profile.h"
#include "common/dorinfo.h"
#include "common/index_file.h"
#include "common/node_names.h"
#include "common/pcboard_sys.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/run_error.h"
#include "platform/text_file.h"
#include "postdoor/conversions.h"

namespace mira {
namespace {

// A transfer counter of the BBS record from PCBoard's bytes, in the BBS's
// own kind (the converter's counter_bytes the other way).
void put_counter(const BbsProfile& p, std::uint8_t* b, Field f, double bytes) {
  switch (p.counters) {
    case KbCounters::kSignedKilobytes:
      if (f.width == 4)
        put_i32(b, f, kilobytes_int32(bytes));
      else
        put_i16(b, f, kilobytes_int16(bytes));
      break;
    case KbCounters::kUnsignedKilobytes:
      put_u16(b, f, kilobytes_word(bytes));
      break;
    case KbCounters::kBytesAsSingles:
      put_single(b, f, static_cast<float>(bytes));
      break;
    case KbCounters::kNone:
      break;
  }
}

// The caller's users-record number: the node data value, rounded; below 1 is
// "Bad record number" (63).
long caller_record_number(double value) {
  const double n = round_half_even(value);
  if (n < 1 || n > 2147483647.0) throw_run_error(kBadRecordNumber);
  return static_cast<long>(n);
}

std::string name_key(std::string_view field) { return index_key(field); }

// The caller an RBBS door-information file names: its lines 7 and 8, first
// and last name, as the bridge takes them.
std::string rbbs_drop_name(const std::string& file) {
  TextReader r = open_text_input(file);
  std::array<std::string, kDorinfoLastName + 1> lines;  // up to the last name
  close_on_error(r, [&] {
    for (std::string& line : lines) line = read_text_line(r);
  });
  close_text_input(r);
  return dorinfo_caller_name(lines[kDorinfoFirstName], lines[kDorinfoLastName]);
}

void report_not_handed_over(PostdoorRun& run, std::string_view why) {
  close_all_files(run);
  con_line(why);
  con_line("Not the call the bridge handed over: only the node was freed.");
  run.handed_over = false;
}

}  // namespace

std::string caller_mismatch(const CallerAccounts& a) {
  const std::string sys = name_key(a.sys_name);
  if (sys.empty()) return "PCBOARD.SYS names no caller.";  // the bridge hands over none
  if (a.sys_record != a.data_record)
    return "PCBOARD.SYS is for users record " + decimal_text_no_blank(a.sys_record) +
           ", the node data file for record " + decimal_text_no_blank(a.data_record) + ".";
  const std::string drop = name_key(a.drop_name);
  if (sys != drop) return "PCBOARD.SYS is for " + sys + ", " + a.drop_file + " for " + drop + ".";
  const std::string users = name_key(a.users_name);
  if (users != sys)
    return "Users record " + decimal_text_no_blank(a.data_record) + " holds " + users +
           ", PCBOARD.SYS is for " + sys + ".";
  if (!a.bbs_file.empty()) {
    const std::string bbs = name_key(a.bbs_name);
    if (bbs != sys)
      return "Record " + decimal_text_no_blank(a.data_record) + " of " + a.bbs_file + " holds " +
             (bbs.empty() ? std::string("no user") : bbs) + ", PCBOARD.SYS is for " + sys +
             " (the BBS packed its user file?).";
  }
  return {};
}

void update_pcboard_record(BbsType type, const BbsRecord& bbs, std::string_view logon_date,
                           UsersRecord& user) {
  std::uint8_t* u = user.bytes.data();
  const std::string_view d = logon_date;
  const std::string yymmdd =
      std::string(d.substr(std::min<std::size_t>(4, d.size()), 2)) + std::string(d.substr(0, 4));
  put_text(u, kUserLastCallDate, yymmdd);
  const BbsProfile& p = bbs_profile(type);
  if (!p.adds_minutes_used) return;
  const long minutes =
      static_cast<long>(get_i16(u, kUserMinutesUsed)) + get_i16(bbs.bytes.data(), p.minutes_used);
  put_i16(u, kUserMinutesUsed, minutes_int16(minutes));
}

void update_bbs_record(BbsType type, const UsersRecord& user, const DoorValues& door,
                       int minute_of_day, BbsRecord& bbs) {
  const std::uint8_t* u = user.bytes.data();
  std::uint8_t* b = bbs.bytes.data();
  const std::string city = pcboard_text(u, kUserCity);
  const std::string password = pcboard_text(u, kUserPassword);
  const double bytes_today = get_byte_counter(user, kUserBytesToday);
  const double bytes_down = get_byte_counter(user, kUserBytesDownloaded);
  const double bytes_up = get_byte_counter(user, kUserBytesUploaded);
  const std::uint8_t page_length = get_u8(u, kUserPageLength);
  const long in_door = static_cast<long>(minute_of_day) - door.logon_minute;
  // Only a value the caller changed in the door is written: a BBS field
  // longer than PCBoard's (an RBBS password of 13 to 15 characters, which
  // RBBS compares whole) or in its own case stays as the BBS keeps it.
  const auto changed = [&](Field bbs_field, Field user_field) {
    return !unchanged_since_conversion(type, b, bbs_field, u, user_field);
  };
  const BbsProfile& p = bbs_profile(type);
  if (!is_bbs(type)) return;
  // RBBS compares its texts in upper case, blank-filled; the others keep
  // them proper-cased and zero-filled.
  const auto put_changed_text = [&](Field bbs_field, Field user_field, const std::string& text) {
    if (!changed(bbs_field, user_field)) return;
    if (p.text_rule == TextRule::kZerosKept)
      put_rbbs_text(b, bbs_field, text);
    else
      put_profile_text(b, bbs_field, text);
  };
  put_changed_text(p.city, kUserCity, city);
  put_changed_text(p.password, kUserPassword, password);
  put_counter(p, b, p.counter_today, bytes_today);
  put_counter(p, b, p.counter_uploaded, bytes_up);
  put_counter(p, b, p.counter_downloaded, bytes_down);
  put_i16(b, p.minutes_used,
          minutes_int16(p.minutes_less_time_credit ? in_door - door.time_credit : in_door));
  if (p.layout == BbsLayout::kRbbs) {
    // RBBS keeps no page length, and counts the files themselves.
    put_i16(b, kRbbsFilesUploaded, get_i16(u, kUserFilesUploaded));
    put_i16(b, kRbbsFilesDownloaded, get_i16(u, kUserFilesDownloaded));
  } else {
    put_u8(b, p.page_length, page_length);
  }
  if (p.writes_minutes_remaining) put_i16(b, kMaxTimeFigure, door.minutes_remaining);
}

void read_door_values(PostdoorRun& run) {
  PcboardSys sys;
  // PCBOARD.SYS passed the existence test at start-up. One that has gone
  // since is not found: created empty, it would read as a logon at minute 0.
  run.pcboard_sys_file =
      open_dos_file(pcboard_sys_path(run.pcboard_dir), OpenMode::kReadWriteExisting, Share::kShared,
                    kPcboardSysSize);
  read_record(run.pcboard_sys_file, 1, sys.bytes.data());
  close_dos_file(run.pcboard_sys_file);
  run.door = decode_pcboard_sys(sys);
}

void update_caller_records(PostdoorRun& run) {
  const BbsType type = bbs_type_from_code(run.config[kConfigBbsType]);
  const BbsProfile& p = bbs_profile(type);
  if (!is_bbs(type)) return;
  // The record carried back: the LASTUS file's record 1, or (RBBS, no
  // LASTUS file) the caller's record of the BBS user file.
  const bool lastus = p.lastus_size != 0;
  const long n = caller_record_number(run.caller_record);

  // The caller's record must already be in the users file (and, for RBBS,
  // in the BBS user file): writing past the end would add a record that
  // belongs to no BBS user. Nothing is written before both are checked.
  // The open is the existence test: a missing users file is not found.
  if (!open_dos_file_if_exists(run.users_path, OpenMode::kReadWriteExisting, Share::kShared,
                               kUsersRecordSize, run.users_file))
    throw_run_error(kFileNotFound);
  if (n > record_count(run.users_file)) throw_run_error(kBadRecordNumber);

  std::string bbs_path;
  int record_length = 0;
  long bbs_record = 1;
  if (lastus) {
    // The LASTUS file the bridge read for this call, by the same rule.
    bbs_path = drop_file_path(type, run.bbs_dir, run.node_number, run.multi_node);
    record_length = p.lastus_size;
  } else {
    bbs_path = run.config[kConfigBbsUserFile];
    record_length = p.user_record_size;
    bbs_record = n;
  }
  // A LASTUS file that is missing holds no call to carry back: it is not
  // found (53), and neither it nor the users record is written.
  run.bbs_file =
      open_dos_file(bbs_path, OpenMode::kReadWriteExisting, Share::kShared, record_length);
  if (!lastus && bbs_record > record_count(run.bbs_file)) throw_run_error(kBadRecordNumber);

  BbsRecord bbs = make_bbs_record(record_length);
  read_record(run.bbs_file, bbs_record, bbs.bytes.data());

  // The drop file names the caller the BBS handed to the bridge this time:
  // the LASTUS file itself, or RBBS's door-information file (a missing one
  // is not found, 53).
  CallerAccounts accounts;
  accounts.sys_record = run.door.user_record;
  accounts.sys_name = run.door.full_name;
  accounts.data_record = n;
  accounts.drop_file = drop_file_path(type, run.bbs_dir, run.node_number, run.multi_node);
  accounts.drop_name =
      lastus ? get_text(bbs.bytes.data(), p.name) : rbbs_drop_name(accounts.drop_file);
  if (!lastus) {
    accounts.bbs_file = bbs_path;
    accounts.bbs_name = get_text(bbs.bytes.data(), p.name);
  }

  // The caller's PCBoard record is read, changed and written under its
  // lock: the nightly update or another node changing it meanwhile loses
  // nothing, and is not overwritten with what was read before.
  lock_record(run.users_file, n);
  std::size_t within = 0;
  const UsersRecord as_read = read_users_record(run.users_file, n, &within);
  UsersRecord user = as_read;
  accounts.users_name = get_text(user.bytes.data(), kUserName);
  const std::string mismatch = caller_mismatch(accounts);
  if (!mismatch.empty()) return report_not_handed_over(run, mismatch);

  const LocalTime now = local_now();
  update_pcboard_record(type, bbs, run.logon_date, user);
  update_bbs_record(type, user, run.door, now.hour * 60 + now.minute, bbs);

  rewrite_users_record(run.users_file, n, user, as_read, within);
  unlock_record(run.users_file, n);
  write_record(run.bbs_file, bbs_record, bbs.bytes.data());
  close_all_files(run);
}

}  // namespace mira
