// standin_door.cc: mira-door-standin, a stand-in for the door, for the
// demonstration and for trying a wiring out (a dry run) without the door
// itself; installed with the programs. Given a node's PCBOARD.DAT, it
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
#include "common/program_info.h"
#include "common/sharing_conflict.h"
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
// waited for, tried again every kRetrySpacing seconds for up to ten seconds.
bool wait_for_lock(int error_number, int earlier_failures) {
  static double since = 0;
  if (error_number != kPermissionDenied) return false;
  if (!conflict_patience_left(since, earlier_failures, 10.0)) return false;
  sleep_clock_seconds(kRetrySpacing);
  return true;
}

constexpr char kUsage[] = "Usage: mira-door-standin PCBOARD.DAT [KB-DOWN KB-UP MINUTES]\n";

void print_help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "A stand-in for the door, for trying a door batch file or script before the\n"
      "door itself is set up. Run where the door would run, after mirabend left\n"
      "its .GO flag file, with the node's PCBOARD.DAT (a DOS path, through the\n"
      "same MIRA_DRIVE_X mapping as the programs). It plays one door session for\n"
      "the caller PCBOARD.SYS names: KB-DOWN kilobytes downloaded (150), KB-UP\n"
      "uploaded (40) and MINUTES spent (7), written into the caller's users record\n"
      "and PCBOARD.SYS as a door writes them, so that miraback has a call to carry\n"
      "back into the BBS's files.\n"
      "\n"
      "  --help     this text\n"
      "  --version  the version\n"
      "\n"
      "Exit status: 0 when the session was written, 1 when a file could not be\n"
      "used, 2 for a usage error. See mira-door-standin(1).\n",
      stdout);
}

int arg_or(int argc, char** argv, int i, int fallback) {
  return argc > i ? std::atoi(argv[i]) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  mira::open_standard_descriptors();
  mira::ignore_file_size_signal();
  if (mira::answer_tool_option(argc, argv, "mira-door-standin", print_help)) return 0;
  if (argc < 2 || argc > 5) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const int kb_down = arg_or(argc, argv, 2, 150);
  const int kb_up = arg_or(argc, argv, 3, 40);
  const int minutes = arg_or(argc, argv, 4, 7);
  set_conflict_retry_hook(wait_for_lock);

  // What the stand-in was working on, for the message when it fails.
  std::string working_on = std::string("PCBOARD.DAT ") + argv[1];
  try {
    const PcboardDat dat = read_pcboard_dat(argv[1]);
    const std::string sys_path = pcboard_sys_path(directory_of(argv[1]));

    working_on = "PCBOARD.SYS " + sys_path;
    DosFile sys_file =
        open_dos_file(sys_path, OpenMode::kReadWriteExisting, Share::kShared, kPcboardSysSize);
    PcboardSys sys;
    read_record(sys_file, 1, sys.bytes.data());
    const int record = get_i16(sys.bytes.data(), kSysUserRecord);
    const int remaining = get_i16(sys.bytes.data(), kSysMinutesRemaining);
    put_i16(sys.bytes.data(), kSysMinutesRemaining, static_cast<std::int16_t>(remaining - minutes));
    write_record(sys_file, 1, sys.bytes.data());
    close_dos_file(sys_file);

    working_on = "the users file " + dat.line[kDatUsersFile] + " (PCBOARD.DAT line 29)";
    DosFile users = open_dos_file(dat.line[kDatUsersFile], OpenMode::kReadWriteExisting,
                                  Share::kShared, kUsersRecordSize);
    if (record < 1 || record > record_count(users)) {
      working_on += ", record " + std::to_string(record) + " that PCBOARD.SYS names";
      throw RunError{kBadRecordNumber};
    }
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
    std::fprintf(stderr, "door stand-in: %s: error %d (see mira-door-standin --help)\n",
                 visible_text(working_on).c_str(), e.number);
    return 1;
  }
  return 0;
}
