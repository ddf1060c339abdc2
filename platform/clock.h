// clock.h: the system clock. Time of day is local time (TZ honoured); elapsed
// times are measured on a monotonic clock so that midnight and clock changes
// do not disturb time-outs.
//
// Two settings let end-to-end tests run time-outs without waiting: the
// environment variable MIRA_TIME_SCALE (a factor, default 1) makes the
// monotonic clock run that many times faster, and MIRA_FAKE_NOW
// ("YYYY-MM-DD HH:MM:SS") starts the wall clock at that moment.
#pragma once

namespace mira {

struct LocalTime {
  int year = 0;   // e.g. 1990
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

LocalTime local_now();
// Seconds on the monotonic clock, scaled by MIRA_TIME_SCALE.
double monotonic_seconds();
// The real number of milliseconds that a span of clock seconds lasts
// (rounded up, at least 1 for a positive span, 0 for none).
int real_milliseconds(double clock_seconds);
// Sleeps for a span of clock seconds.
void sleep_clock_seconds(double clock_seconds);

}  // namespace mira
