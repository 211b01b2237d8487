/*
 * Reads Windows clocks: local time to the millisecond, and the tick count in milliseconds.
 */
#include <windows.h>

#include "platform/clock.h"

namespace platform {

LocalTime LocalNow() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

uint32_t TickCount() { return GetTickCount(); }

}  // namespace platform
