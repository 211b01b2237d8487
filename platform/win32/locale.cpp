/*
 * Reads the user's time and decimal separators from the locale settings, falling back to a colon
 * or a period.
 */
#include <windows.h>

#include "platform/locale.h"

namespace platform {
namespace {

std::wstring UserLocaleInfo(LCTYPE type, const wchar_t* fallback) {
  wchar_t buffer[16];
  const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 16);
  // The count includes the closing null, and a failure gives 0, so only non-empty text replaces
  // the fallback.
  return n > 1 ? std::wstring(buffer, n - 1) : fallback;
}

}  // namespace

std::wstring TimeSeparator() { return UserLocaleInfo(LOCALE_STIME, L":"); }
std::wstring DecimalSeparator() { return UserLocaleInfo(LOCALE_SDECIMAL, L"."); }

}  // namespace platform
