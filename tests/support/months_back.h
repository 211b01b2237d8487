#pragma once
// Past months in local time, for the tests of the monthly purge.
#include <ctime>

namespace testing_support {

// Noon on the 15th of the month `months_back` months before the current one.
inline std::time_t MidMonthBack(int months_back) {
  const std::time_t now = std::time(nullptr);
  const std::tm today = *std::localtime(&now);
  const int index = (today.tm_year + 1900) * 12 + today.tm_mon - months_back;
  std::tm when = {};
  when.tm_year = index / 12 - 1900;
  when.tm_mon = index % 12;
  when.tm_mday = 15;
  when.tm_hour = 12;
  when.tm_isdst = -1;
  return std::mktime(&when);
}

}  // namespace testing_support
