// descriptors.h: the standard descriptors every program starts with, and
// the chores on one descriptor.
//
// A program started with descriptor 0, 1 or 2 closed (a cron job with its
// output closed) would hand that number to the first file it opens, and the
// console text written to "standard output" would land in that file: a users
// file, an index. Each program first makes sure the three are open.
#pragma once

namespace mira {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. When
// /dev/null cannot be opened the program ends at once with status 0: it has
// nowhere safe to write and has touched nothing yet.
void open_standard_descriptors();

// A descriptor held back (on /dev/null, close-on-exec) so that a later open
// that must not fail for want of descriptors can have it: -1 when none could
// be had; close_descriptor (platform/poll_io.h) lets it go.
int hold_spare_descriptor();

// Flags of an open descriptor, set if the descriptor takes them (a failure
// leaves it as it was).
void set_close_on_exec(int fd);
void set_non_blocking(int fd);
// A copy of fd numbered `lowest` or above that a command this process
// starts inherits (no close-on-exec); a failure is a RunError.
int inheritable_copy(int fd, int lowest);

}  // namespace mira
