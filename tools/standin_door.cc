// standin_door.cc: a stand-in for the door, for the demonstration and for
// trying a wiring out without the door itself. Given a node's PCBOARD.DAT, it
// plays one door session for the caller named in that node's PCBOARD.SYS:
// the caller downloads and uploads a little and spends a few minutes, so the
// users record and PCBOARD.SYS change the way a door run changes them.
//
//   mira-door-standin PCBOARD.DAT-PATH [KB-DOWN KB-UP MINUTES]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/config.h"
#include "common/node_names.h"
#include "common/pcboard_dat.h"
#include "common/pcboard_sys.h"
#include "common/text.h"
#include "common/users_record.h"
#include "platform/clock.h"
#include "platform/descriptors.h"
#include "platform/dos_file.h"
#include "platform/run_error.h"
#include "platform/signals.h"

namespace {

using namespace mira;

// Another program's lock on the caller's record (MID refreshing it) is
// waited for, tried again every 100 ms for up to ten seconds.
bool wait_for_lock(int error_number, int earlier_failures) {
  static double since = 0;
  if (error_number != kPermissionDenied) return false;
  const double now = monotonic_seconds();
  if (earlier_failures == 0) since = now;
  if (now - since >= 10.0) return false;
  sleep_clock_seconds(0.1);
  return true;
}

int arg_or(int argc, char** argv, int i, int fallback) {
  return argc > i ? std::atoi(argv[i]) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  mira::open_standard_descriptors();
  mira::ignore_file_size_signal();
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: mira-door-standin PCBOARD.DAT [KB-DOWN KB-UP MINUTES]\n");
    return 2;
  }
  const int kb_down = arg_or(argc, argv, 2, 150);
  const int kb_up = arg_or(argc, argv, 3, 40);
  const int minutes = arg_or(argc, argv, 4, 7);
  set_conflict_retry_hook(wait_for_lock);
  try {
    const PcboardDat dat = read_pcboard_dat(argv[1]);
    const std::string sys_path = pcboard_sys_path(directory_of(argv[1]));

    DosFile sys_file =
        open_dos_file(sys_path, OpenMode::kReadWriteOrCreate, Share::kShared, kPcboardSysSize);
    PcboardSys sys;
    read_record(sys_file, 1, sys.bytes.data());
    const int record = get_i16(sys.bytes.data(), kSysUserRecord);
    const int remaining = get_i16(sys.bytes.data(), kSysMinutesRemaining);
    put_i16(sys.bytes.data(), kSysMinutesRemaining, static_cast<std::int16_t>(remaining - minutes));
    write_record(sys_file, 1, sys.bytes.data());
    close_dos_file(sys_file);

    DosFile users = open_dos_file(dat.line[kDatUsersFile], OpenMode::kReadWriteOrCreate,
                                  Share::kShared, kUsersRecordSize);
    if (record < 1 || record > record_count(users)) throw RunError{kBadRecordNumber};
    // As a door does: the record is read, changed and written under its
    // lock, so that MID or a node changing it meanwhile loses nothing.
    lock_record(users, record);
    std::size_t within = 0;
    const UsersRecord as_read = read_users_record(users, record, &within);
    UsersRecord rec = as_read;
    const double down = kb_down * 1024.0, up = kb_up * 1024.0;
    put_byte_counter(rec, kUserBytesToday, get_byte_counter(rec, kUserBytesToday) + down);
    put_byte_counter(rec, kUserBytesDownloaded, get_byte_counter(rec, kUserBytesDownloaded) + down);
    put_byte_counter(rec, kUserBytesUploaded, get_byte_counter(rec, kUserBytesUploaded) + up);
    put_i16(rec.bytes.data(), kUserFilesDownloaded,
            static_cast<std::int16_t>(get_i16(rec.bytes.data(), kUserFilesDownloaded) + 3));
    put_i16(rec.bytes.data(), kUserFilesUploaded,
            static_cast<std::int16_t>(get_i16(rec.bytes.data(), kUserFilesUploaded) + 1));
    rewrite_users_record(users, record, rec, as_read, within);
    unlock_record(users, record);
    close_dos_file(users);

    std::printf("door stand-in: %s downloaded %d KB, uploaded %d KB, spent %d minutes\n",
                trim_right_blanks(get_text(rec.bytes.data(), kUserName)).c_str(), kb_down, kb_up,
                minutes);
  } catch (const RunError& e) {
    std::fprintf(stderr, "door stand-in: error %d\n", e.number);
    return 1;
  }
  return 0;
}
