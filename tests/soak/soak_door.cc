// soak_door: a stand-in for the door in the soak test. It does to the files
// what a door session does: it finds the caller through PCBOARD.SYS, changes
// the caller's counters in the PCBoard users record and leaves the time
// figures in PCBOARD.SYS that the post-door updater reads back.
//
//   soak_door PCBOARD.SYS USERS NODE TODAY DOWN UP FILES_UP FILES_DOWN PAGE REMAINING CREDIT
//
// PCBOARD.SYS and USERS are host paths. NODE is the node the door runs on;
// PCBOARD.SYS must name it, and its full name must be the name in the users
// record it points to, or the door refuses the call. TODAY, DOWN and UP are
// bytes added to the byte counters (downloaded today, downloaded in total,
// uploaded in total); FILES_UP and FILES_DOWN are added to the file counts;
// PAGE becomes the page length; REMAINING and CREDIT become PCBOARD.SYS's
// minutes remaining and time credit.
//
// The users record is read, changed and written under its record lock.
//
// Prints "record N" (the caller's users-record number) and exits with 0, or
// prints the reason to standard error and exits with 1.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "common/mbf.h"
#include "common/pcboard_sys.h"
#include "common/users_record.h"

namespace {

using namespace mira;

[[noreturn]] void refuse(const std::string& why) {
  std::fprintf(stderr, "soak_door: %s\n", why.c_str());
  std::exit(1);
}

long number_arg(const char* text) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0') refuse(std::string("not a number: ") + text);
  return v;
}

int open_or_refuse(const char* path) {
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) refuse(std::string(path) + ": " + std::strerror(errno));
  return fd;
}

void read_exactly(int fd, std::uint8_t* buf, std::size_t len, off_t at, const char* what) {
  if (::pread(fd, buf, len, at) != static_cast<ssize_t>(len))
    refuse(std::string("short read of ") + what);
}

void write_exactly(int fd, const std::uint8_t* buf, std::size_t len, off_t at, const char* what) {
  if (::pwrite(fd, buf, len, at) != static_cast<ssize_t>(len))
    refuse(std::string("short write of ") + what);
}

void add_to_counter(std::uint8_t* rec, Field f, long bytes) {
  const auto mbf =
      encode_mbf_double(decode_mbf_double(rec + f.offset) + static_cast<double>(bytes));
  std::memcpy(rec + f.offset, mbf.data(), mbf.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 12) refuse("usage: see the head of soak_door.cc");
  const long node = number_arg(argv[3]);
  const long add_today = number_arg(argv[4]);
  const long add_down = number_arg(argv[5]);
  const long add_up = number_arg(argv[6]);
  const long add_files_up = number_arg(argv[7]);
  const long add_files_down = number_arg(argv[8]);
  const long page_length = number_arg(argv[9]);
  const long remaining = number_arg(argv[10]);
  const long credit = number_arg(argv[11]);

  const int sys_fd = open_or_refuse(argv[1]);
  PcboardSys sys;
  read_exactly(sys_fd, sys.bytes.data(), sys.bytes.size(), 0, "PCBOARD.SYS");
  if (::lseek(sys_fd, 0, SEEK_END) != kPcboardSysSize) refuse("PCBOARD.SYS is not one record");
  if (get_u8(sys.bytes.data(), kSysNodeNumber) != node) refuse("PCBOARD.SYS names another node");
  const long record = get_i16(sys.bytes.data(), kSysUserRecord);
  if (record < 1) refuse("PCBOARD.SYS names no users record");

  const int users_fd = open_or_refuse(argv[2]);
  UsersRecord user;
  const off_t at = static_cast<off_t>(record - 1) * kUsersRecordSize;
  // The record is changed under its lock, as a door on a multi-node board
  // locks it (DOS's LOCK of the record, tried until it is had), so that the
  // nightly event or a node changing the record meanwhile loses nothing.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = kUsersRecordSize;
  while (::fcntl(users_fd, F_OFD_SETLKW, &lock) != 0)
    if (errno != EINTR) refuse(std::string("lock of the users record: ") + std::strerror(errno));
  read_exactly(users_fd, user.bytes.data(), user.bytes.size(), at, "the users record");
  std::uint8_t* u = user.bytes.data();
  if (get_text(u, kUserName) != get_text(sys.bytes.data(), kSysFullName))
    refuse("the users record is not the caller's");

  add_to_counter(u, kUserBytesToday, add_today);
  add_to_counter(u, kUserBytesDownloaded, add_down);
  add_to_counter(u, kUserBytesUploaded, add_up);
  put_i16(u, kUserFilesUploaded,
          static_cast<std::int16_t>(get_i16(u, kUserFilesUploaded) + add_files_up));
  put_i16(u, kUserFilesDownloaded,
          static_cast<std::int16_t>(get_i16(u, kUserFilesDownloaded) + add_files_down));
  put_u8(u, kUserPageLength, static_cast<std::uint8_t>(page_length));
  write_exactly(users_fd, u, user.bytes.size(), at, "the users record");

  put_i16(sys.bytes.data(), kSysMinutesRemaining, static_cast<std::int16_t>(remaining));
  put_i16(sys.bytes.data(), kSysTimeCredit, static_cast<std::int16_t>(credit));
  write_exactly(sys_fd, sys.bytes.data(), sys.bytes.size(), 0, "PCBOARD.SYS");

  ::close(users_fd);
  ::close(sys_fd);
  std::printf("record %ld\n", record);
  return 0;
}
