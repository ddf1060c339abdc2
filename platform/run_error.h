// run_error.h: the one error type of the system. Every failing file, device
// or value operation raises a RunError carrying the system-wide error number;
// each program has a single handler that turns the number into its messages.
// The file layer adds what it knows of the failing file, so that the
// handlers can name it and say in plain words what a sysop can mend.
#pragma once

#include <string>
#include <string_view>

namespace mira {

struct RunError {
  int number;
  std::string file{};       // the file as the run named it (a DOS path), when known
  std::string host_path{};  // where it lies on the host, when known
  int os_error = 0;         // the errno behind the number, 0 when none
  std::string cause{};      // plain words the number and errno cannot give (an unmapped drive)
};

constexpr int kIllegalFunctionCall = 5;
constexpr int kOverflow = 6;
constexpr int kOutOfMemory = 7;
constexpr int kTypeMismatch = 13;
constexpr int kBadFileNameOrNumber = 52;
constexpr int kFileNotFound = 53;
constexpr int kBadFileMode = 54;
constexpr int kFileAlreadyOpen = 55;
constexpr int kDeviceIoError = 57;
constexpr int kFileAlreadyExists = 58;
constexpr int kBadRecordLength = 59;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;
constexpr int kBadRecordNumber = 63;
constexpr int kBadFileName = 64;
constexpr int kTooManyFiles = 67;
constexpr int kDeviceUnavailable = 68;
constexpr int kCommBufferOverflow = 69;
constexpr int kPermissionDenied = 70;
constexpr int kDiskNotReady = 71;
constexpr int kDiskMediaError = 72;
constexpr int kPathFileAccessError = 75;
constexpr int kPathNotFound = 76;

// What a failing call was doing, for the errno cases whose number depends on it:
// a file (a missing one is 53), a path or a file to be created (a missing one
// is 76), a device (an I/O error is 57), or a sharing or record lock (refused
// is 70, the sharing conflict).
enum class ErrnoContext { kFile, kPath, kDevice, kLock };

// Maps errno onto the error-number table (the only place that does).
int error_number_for_errno(int err, ErrnoContext context = ErrnoContext::kFile);
// EMFILE, ENFILE, ENOMEM: the process, not the file, is short of something.
bool is_resource_shortage(int err);
[[noreturn]] void throw_errno(int err, ErrnoContext context = ErrnoContext::kFile);
[[noreturn]] inline void throw_run_error(int number) { throw RunError{number}; }
// The same, naming the file (its DOS path and host path) and, where the
// number does not say it, the cause in plain words.
[[noreturn]] void throw_file_error(int number, std::string_view file, std::string_view host_path,
                                   std::string_view cause = {});
// Fills in the file an error is about where the code that raised it did
// not know it.
void name_file_of(RunError& e, std::string_view file, std::string_view host_path);

// The cause of an error in plain words ("the disk is full", "access denied
// ..."), from its cause, errno or number; empty when there is nothing to add
// to the number.
std::string plain_cause(const RunError& e);
// One line for the sysop: the file and the cause ("C:\PCB\PWRD
// (/srv/bbs/c/PCB/PWRD): a FIFO stands there, not a regular file."); empty
// when the error names no file and has no cause to tell.
std::string error_file_line(const RunError& e);
// Whether the error is one a sysop can mend on the board or the host (a
// missing or unreadable file, a full disk, a sharing conflict, too many
// files ...), as against a fault of the programs worth reporting.
bool is_mendable(const RunError& e);

}  // namespace mira
