/*
 * Words a Windows error code with the system's message, or "Error <code>" when the system has none
 * for it.
 */
#include <windows.h>

#include "platform/error.h"
#include "platform/win32/handles.h"

namespace platform {

std::wstring ErrorText(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const win32::UniqueLocal owner(buffer);
  std::wstring text = length ? std::wstring(buffer, length) : L"Error " + std::to_wstring(code);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return text;
}

}  // namespace platform
