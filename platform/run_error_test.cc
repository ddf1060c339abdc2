#include "platform/run_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace mira {
namespace {

TEST(ErrnoMapping, EachErrnoAndContext) {
  using C = ErrnoContext;
  struct Case {
    int err;
    ErrnoContext context;
    int number;
  };
  const Case kCases[] = {
      {ENOENT, C::kFile, kFileNotFound},         // a file that must exist
      {ENOENT, C::kPath, kPathNotFound},         // a file to be created, or its directory
      {ENOTDIR, C::kFile, kPathNotFound},        // a file where a directory belongs
      {EACCES, C::kFile, kPathFileAccessError},  // the file's mode refuses
      {EACCES, C::kLock, kPermissionDenied},     // another process holds the lock
      {EAGAIN, C::kLock, kPermissionDenied},     // the same, as Linux says it
      {EAGAIN, C::kFile, kPermissionDenied},
      {EDEADLK, C::kFile, kPermissionDenied},
      {ETXTBSY, C::kFile, kPermissionDenied},   // a running program's file
      {EPERM, C::kLock, kPathFileAccessError},  // only a held lock is a conflict
      {EROFS, C::kFile, kPathFileAccessError},  // read-only file system
      {EISDIR, C::kFile, kPathFileAccessError},
      {ENOSPC, C::kFile, kDiskFull},
      {EDQUOT, C::kFile, kDiskFull},  // quota used up
      {EFBIG, C::kFile, kDiskFull},   // the file-size limit
      {EMFILE, C::kFile, kTooManyFiles},
      {ENFILE, C::kFile, kTooManyFiles},
      {ENAMETOOLONG, C::kPath, kBadFileName},
      {EINVAL, C::kFile, kBadFileName},
      {EEXIST, C::kFile, kFileAlreadyExists},
      {ENOMEM, C::kFile, kOutOfMemory},
      {ENXIO, C::kDevice, kDeviceUnavailable},
      {ENODEV, C::kFile, kDeviceUnavailable},
      {EIO, C::kDevice, kDeviceIoError},         // the caller's line
      {EIO, C::kFile, kDiskMediaError},          // a disk
      {ELOOP, C::kFile, kPathFileAccessError},   // anything else on a file
      {ECONNRESET, C::kDevice, kDeviceIoError},  // anything else on a device
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "errno " << c.err << " context " << static_cast<int>(c.context));
    EXPECT_EQ(c.number, error_number_for_errno(c.err, c.context));
  }
}

}  // namespace
}  // namespace mira
