// sharing_conflict.h: the patience every program has with a sharing
// conflict (70: a record another program holds locked, a file it holds open
// exclusively). The file layer asks its retry hook after each failed try
// (platform/dos_file.h); an episode runs from the first failure of one
// operation until it succeeds or gives up.
#pragma once

namespace mira {

// Seconds one episode is tried again before the conflict is an error, and
// the spacing of the tries.
constexpr double kConflictPatience = 5.0;
constexpr double kRetrySpacing = 0.1;

// Starts an episode at its first failure (earlier_failures 0), noting its
// start on the monotonic clock; true while the episode has lasted less than
// `patience` seconds (kConflictPatience for the programs).
bool conflict_patience_left(double& episode_start, int earlier_failures,
                            double patience = kConflictPatience);

// The plain retry hook (miraback's): a conflict is tried again, every
// kRetrySpacing seconds, until an episode has lasted kConflictPatience.
bool retry_sharing_conflict(int error_number, int earlier_failures);

}  // namespace mira
