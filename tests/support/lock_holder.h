// lock_holder.h: what the programs that hold locks the way another node does
// (tests/soak/soak_locker, tests/netfs/netfs_locker) share: their number
// arguments, the open of the file, the lock's byte range, and the hold
// itself. Errors go to standard error after the program's name.
#pragma once

#include <fcntl.h>

namespace mira::testing {

// A whole decimal number (an optional sign, then digits) that ends at `end`;
// false for anything else. `rest`, when given, is set past `end`.
bool parse_number(const char* text, long long& value, char end = '\0', const char** rest = nullptr);

// Opens `path` read-write for locking; -1 (after a message) when it cannot.
int open_lock_target(const char* program, const char* path);

// A read (F_RDLCK) or write (F_WRLCK) lock of `length` bytes from `start`.
struct flock lock_range(short type, long long start, long long length);

// Writes "locked" and a line end to standard output, holds the locks until
// standard input ends (the test decides how long), then closes `fd`, which
// releases them. Returns the program's exit status, 0.
int hold_until_input_ends(int fd);

}  // namespace mira::testing
