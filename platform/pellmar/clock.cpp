/*
 * Reads the wall clock once and splits it into local calendar fields, so the milliseconds belong
 * to the same second as the other fields.
 */
#include "pellmar/clock.h"

#include <ctime>

namespace pellmar::platform {

TLocalTime LocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  TLocalTime t;
  // tm counts years from 1900 and months from 0.
  t.Year = local.tm_year + 1900;
  t.Month = local.tm_mon + 1;
  t.Day = local.tm_mday;
  t.Hour = local.tm_hour;
  t.Minute = local.tm_min;
  t.Second = local.tm_sec;
  t.Millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return t;
}

}  // namespace pellmar::platform
