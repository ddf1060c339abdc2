// run_error.h: the one error type of the system. Every failing file, device
// or value operation raises a RunError carrying the system-wide error number;
// each program has a single handler that turns the number into its messages.
#pragma once

namespace mira {

struct RunError {
  int number;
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

}  // namespace mira
