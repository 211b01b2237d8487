#pragma once
#include <cstdint>
#include <string>

namespace platform {

struct LocalTime {
  int year, month, day;            // month 1..12, day 1..31
  int hour, minute, second, millisecond;
};

LocalTime LocalNow();

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system tick count.
uint32_t TickCount();

}  // namespace platform
