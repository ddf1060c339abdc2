/*
 * Turns an errno value into the system-wide error number through one switch, and throws it as a
 * RunError. The context matters only for a missing file, a refused access, an I/O error and the
 * default; other values map the same way everywhere.
 */
#include "platform/run_error.h"

#include <cerrno>

namespace mira {

int error_number_for_errno(int err, ErrnoContext context) {
  switch (err) {
    case ENOENT:
      // A missing file is 53 when it had to exist, but 76 when a path was being created.
      return context == ErrnoContext::kPath ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
      return context == ErrnoContext::kLock ? kPermissionDenied : kPathFileAccessError;
    case EPERM:
    case EROFS:
      return kPathFileAccessError;
    // Unlike EACCES above, these mean a conflict in any context, so the context is not consulted.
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
  throw RunError{error_number_for_errno(err, context)};
}

}  // namespace mira
