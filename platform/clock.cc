/*
 * Supplies wall-clock time and scaled elapsed time, both open to control from the environment. The
 * settings are read once, at first use, and kept for the life of the process. Without a pinned
 * start local_now follows the real clock unscaled; with one it advances from there at the scaled
 * monotonic rate.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/signals.h"

namespace mira {
namespace {

double time_scale() {
  static const double scale = [] {
    const char* s = std::getenv("MIRA_TIME_SCALE");
    if (s == nullptr) return 1.0;
    const double v = std::strtod(s, nullptr);
    // Text that is no number parses as 0 and, like a negative factor, falls back to 1, so the
    // divisor in real_milliseconds stays positive.
    return v > 0 ? v : 1.0;
  }();
  return scale;
}

double raw_monotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The pinned start of the wall clock, or a negative value when not pinned.
struct FakeStart {
  double epoch = -1;
  double mono = 0;
};

const FakeStart& fake_start() {
  static const FakeStart start = [] {
    FakeStart f;
    const char* s = std::getenv("MIRA_FAKE_NOW");
    tm t{};
    if (s != nullptr && std::sscanf(s, "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                                    &t.tm_hour, &t.tm_min, &t.tm_sec) == 6) {
      // A tm counts years from 1900 and months from 0, so 1990-03 becomes 90 and 2; -1 lets mktime
      // work out daylight saving.
      t.tm_year -= 1900;
      t.tm_mon -= 1;
      t.tm_isdst = -1;
      f.epoch = static_cast<double>(mktime(&t));
      f.mono = raw_monotonic();
    }
    return f;
  }();
  return start;
}

}  // namespace

LocalTime local_now() {
  double now;
  const FakeStart& fake = fake_start();
  if (fake.epoch >= 0) {
    // With a scale of 60, two real seconds after the first call the clock stands two minutes past
    // the pinned start.
    now = fake.epoch + (raw_monotonic() - fake.mono) * time_scale();
  } else {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    now = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  }
  const time_t whole = static_cast<time_t>(std::floor(now));
  tm t{};
  localtime_r(&whole, &t);
  LocalTime lt;
  lt.year = t.tm_year + 1900;
  lt.month = t.tm_mon + 1;
  lt.day = t.tm_mday;
  lt.hour = t.tm_hour;
  lt.minute = t.tm_min;
  lt.second = t.tm_sec;
  lt.hundredths = static_cast<int>((now - std::floor(now)) * 100);
  return lt;
}

double monotonic_seconds() { return raw_monotonic() * time_scale(); }

int real_milliseconds(double clock_seconds) {
  if (clock_seconds <= 0) return 0;
  // At scale 10, 1.5 clock seconds become 150 ms. The cap below comes before the cast, as a larger
  // value would not fit an int.
  const double ms = std::ceil(clock_seconds * 1000.0 / time_scale());
  if (ms > 2e9) return 2000000000;
  return ms < 1 ? 1 : static_cast<int>(ms);
}

void sleep_clock_seconds(double clock_seconds) {
  const int ms = real_milliseconds(clock_seconds);
  if (ms <= 0) return;
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep stores the time left in ts, so an interrupted sleep resumes with the remainder
  // instead of starting over.
  while (nanosleep(&ts, &ts) != 0 && interrupted_call(errno)) {
  }
}

}  // namespace mira
