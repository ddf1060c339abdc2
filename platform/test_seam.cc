/*
 * Turns an environment setting into a marker file, then polls until the file is deleted or time
 * runs out.
 */
#include "platform/test_seam.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/clock.h"

namespace mira {

void pause_point(std::string_view name) {
  const char* setting = std::getenv("MIRA_PAUSE_AT");
  if (setting == nullptr) return;
  const std::string_view at(setting);
  // With name "open", "open:/tmp/m" passes; "open:" is too short (5 <= 5), and "opened:/tmp/m" has
  // an "e" where the colon must be.
  if (at.size() <= name.size() + 1 || at.substr(0, name.size()) != name || at[name.size()] != ':')
    return;
  const std::string marker(at.substr(name.size() + 1));
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::close(fd);
  constexpr double kLongestPause = 60.0, kLook = 0.01;
  const double start = monotonic_seconds();
  while (::access(marker.c_str(), F_OK) == 0 && monotonic_seconds() - start < kLongestPause)
    sleep_clock_seconds(kLook);
}

}  // namespace mira
