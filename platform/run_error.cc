/*
 * Turns an errno into the system's error number, raises it as a RunError, and later puts the error
 * into words. throw_errno keeps the errno beside the number, because several errnos share one
 * number and plain_cause can then be more exact. A layer that knows the file may add it with
 * name_file_of while the error travels up. error_file_line and is_mendable only read the finished
 * error.
 */
#include "platform/run_error.h"

#include <cerrno>
#include <cstring>

namespace mira {

int error_number_for_errno(int err, ErrnoContext context) {
  switch (err) {
    case ENOENT:
      // The context decides: a missing file gives 53 for kFile, but 76 for kPath, where the
      // directory is what is missing.
      return context == ErrnoContext::kPath ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
      // A refused lock may be reported as EACCES as well as EAGAIN; for other contexts EACCES is a
      // matter of permissions.
      return context == ErrnoContext::kLock ? kPermissionDenied : kPathFileAccessError;
    case EPERM:
    case EROFS:
      return kPathFileAccessError;
    case EAGAIN:
    case EDEADLK:
    case ETXTBSY:
      return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EISDIR:
      return kPathFileAccessError;
    case ENAMETOOLONG:
    case EINVAL:
      return kBadFileName;
    case EEXIST:
      return kFileAlreadyExists;
    case ENOMEM:
      return kOutOfMemory;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    case EIO:
      return context == ErrnoContext::kDevice ? kDeviceIoError : kDiskMediaError;
    default:
      return context == ErrnoContext::kDevice ? kDeviceIoError : kPathFileAccessError;
  }
}

bool is_resource_shortage(int err) { return err == EMFILE || err == ENFILE || err == ENOMEM; }

void throw_errno(int err, ErrnoContext context) {
  throw RunError{error_number_for_errno(err, context), {}, {}, err};
}

void throw_file_error(int number, std::string_view file, std::string_view host_path,
                      std::string_view cause) {
  // The views are copied, so the error may outlive the caller's buffers. With os_error 0, the
  // wording comes from the cause or, failing that, the number.
  throw RunError{number, std::string(file), std::string(host_path), 0, std::string(cause)};
}

void name_file_of(RunError& e, std::string_view file, std::string_view host_path) {
  // An error that already has either name is left alone, so the first layer to name the file wins
  // and outer ones cannot replace it.
  if (e.file.empty() && e.host_path.empty()) {
    e.file = file;
    e.host_path = host_path;
  }
}

namespace {

// What an errno means for a file, in a sysop's words.
std::string errno_words(int err, int number) {
  // The context is not kept in the error, so the number stands in for it: EACCES with 70 came from
  // a lock, with 75 from permissions.
  switch (err) {
    case ENOENT:
      return number == kPathNotFound ? "the directory it lies in does not exist"
                                     : "there is no such file";
    case ENOTDIR:
      return "a part of its path is a file, not a directory";
    case EACCES:
      if (number == kPermissionDenied) return "another program holds it locked";
      return "access denied: the permissions of the file or of its directory do not let this "
             "account in";
    case EPERM:
      return "the operation is not permitted on it (its ownership or attributes)";
    case EROFS:
      return "the file system it lies on is read-only";
    case EAGAIN:
    case EDEADLK:
      return "another program holds it locked";
    case ETXTBSY:
      return "it is a program being run";
    case ENOSPC:
      return "the disk is full";
    case EDQUOT:
      return "the account's disk quota is used up";
    case EFBIG:
      return "the file-size limit (ulimit -f) was reached";
    case EMFILE:
      return "this program has too many files open (the limit: ulimit -n)";
    case ENFILE:
      return "the system has too many files open";
    case EISDIR:
      return "a directory stands there, not a file";
    case ELOOP:
      return "a symbolic link stands there, and the programs do not follow one to this file";
    case ENAMETOOLONG:
      return "its name is too long";
    case EEXIST:
      return "a file of that name exists already";
    case ENOMEM:
      return "out of memory";
    case ENXIO:
    case ENODEV:
      return "no such device";
    case EIO:
      return "the disk reported an input/output error";
    case ESPIPE:
      return "a pipe stands there, not a regular file";
    default:
      return std::strerror(err);
  }
}

}  // namespace

std::string plain_cause(const RunError& e) {
  // From the most exact source to the least: ENOSPC and EFBIG both carry 61, but only the errno
  // tells a full disk from a file-size limit.
  if (!e.cause.empty()) return e.cause;
  if (e.os_error != 0) return errno_words(e.os_error, e.number);
  switch (e.number) {
    case kFileNotFound:
      return "there is no such file";
    case kPathNotFound:
      return "the directory it lies in does not exist";
    case kDiskFull:
      return "the disk is full";
    case kInputPastEnd:
      return "the file ends before a line the program needs";
    case kPermissionDenied:
      return "another program has it open alone or holds its record locked";
    case kPathFileAccessError:
      return "it cannot be used as this step needs (a directory, or access refused)";
    case kBadFileName:
      return "the name is empty or holds a character DOS does not allow in a file name";
    case kFileAlreadyExists:
      return "a file of that name exists already";
    case kTooManyFiles:
      return "too many files are open";
    case kOutOfMemory:
      return "out of memory";
    default:
      return {};
  }
}

std::string error_file_line(const RunError& e) {
  std::string where = e.file;
  // The host path goes in parentheses after the file, stands alone when there is no file name, and
  // is left out when it equals it.
  if (!e.host_path.empty() && e.host_path != e.file)
    where += where.empty() ? e.host_path : " (" + e.host_path + ")";
  const std::string cause = plain_cause(e);
  if (where.empty()) return cause.empty() ? std::string() : "Cause: " + cause + ".";
  // Without a cause the bare number is shown: overflow on C:\PCB\USERS ends in "error 6.". With no
  // file either, the line above returns an empty string instead.
  return where + ": " + (cause.empty() ? "error " + std::to_string(e.number) : cause) + ".";
}

bool is_mendable(const RunError& e) {
  switch (e.number) {
    case kFileNotFound:
    case kDiskFull:
    case kInputPastEnd:
    case kTooManyFiles:
    case kPermissionDenied:
    case kPathFileAccessError:
    case kPathNotFound:
    case kBadFileName:
    case kFileAlreadyExists:
    case kDiskNotReady:
    case kDiskMediaError:
    case kDeviceUnavailable:
      return true;
    case kOutOfMemory:
      return e.os_error != 0 || !e.file.empty();  // a limit (ulimit -v), not a fault
    default:
      // Other numbers count as mendable only when the raiser gave a cause: a bare type mismatch
      // (13) does not, even with a file name.
      return !e.cause.empty();
  }
}

}  // namespace mira
