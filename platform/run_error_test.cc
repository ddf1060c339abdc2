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

namespace mira {
namespace {

// The line beside an error: the file as the run named it and on the host,
// and the cause from the error's own words, its errno or its number.
TEST(ErrorLine, NamesTheFileAndTheCause) {
  struct Case {
    RunError e;
    const char* line;
    bool mendable;
  };
  const Case kCases[] = {
      {RunError{kDiskFull, "C:\\PCB\\USERS", "/b/PCB/USERS", ENOSPC},
       "C:\\PCB\\USERS (/b/PCB/USERS): the disk is full.", true},
      {RunError{kDiskFull, "C:\\PCB\\USERS", "/b/PCB/USERS", EFBIG},
       "C:\\PCB\\USERS (/b/PCB/USERS): the file-size limit (ulimit -f) was reached.", true},
      {RunError{kPathNotFound, "Q:\\X.CFG", "", 0,
                "drive Q: is not mapped: set MIRA_DRIVE_Q to the host directory that holds it"},
       "Q:\\X.CFG: drive Q: is not mapped: set MIRA_DRIVE_Q to the host directory that holds it.",
       true},
      {RunError{kInputPastEnd, "", "/b/PWRD"},
       "/b/PWRD: the file ends before a line the program needs.", true},
      {RunError{kPermissionDenied},
       "Cause: another program has it open alone or holds its record "
       "locked.",
       true},
      {RunError{kTypeMismatch}, "", false},  // a fault of the program: nothing to mend
      {RunError{kOverflow, "C:\\PCB\\USERS"}, "C:\\PCB\\USERS: error 6.", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.line, error_file_line(c.e));
    EXPECT_EQ(c.mendable, is_mendable(c.e));
  }
}

}  // namespace
}  // namespace mira
