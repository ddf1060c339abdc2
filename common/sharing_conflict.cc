/*
 * Decides whether a failed file operation is tried again, timing each episode from a start time
 * kept in one variable for the whole process.
 */
#include "common/sharing_conflict.h"

#include "platform/clock.h"
#include "platform/run_error.h"

namespace mira {
namespace {

double g_conflict_start = 0;  // monotonic seconds at the first failure of an episode

}  // namespace

bool conflict_patience_left(double& episode_start, int earlier_failures, double patience) {
  const double now = monotonic_seconds();
  if (earlier_failures == 0) {
    episode_start = now;
    // The first failure earns another try whatever the patience, even zero.
    return true;
  }
  return now - episode_start < patience;
}

bool retry_sharing_conflict(int error_number, int earlier_failures) {
  if (error_number != kPermissionDenied) return false;
  if (!conflict_patience_left(g_conflict_start, earlier_failures)) return false;
  sleep_clock_seconds(kRetrySpacing);
  return true;
}

}  // namespace mira
