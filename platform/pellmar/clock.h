// The local date and time, to the millisecond.
#pragma once

#include <functional>

namespace pellmar::platform {

struct TLocalTime {
  int Year = 0;
  int Month = 0;  // 1 to 12
  int Day = 0;
  int Hour = 0;  // 0 to 23
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

using TClock = std::function<TLocalTime()>;

TLocalTime LocalTime();

}  // namespace pellmar::platform
