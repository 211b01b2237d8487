// INI files through the system's profile-string service.
#include <windows.h>

#include "platform/error.h"
#include "platform/profile.h"

namespace platform {

std::wstring ProfileReadString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                               const std::wstring& default_value) {
  wchar_t buffer[2048];
  const DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), default_value.c_str(), buffer, 2048,
                                           path.c_str());
  return std::wstring(buffer, n);
}

void ProfileWriteString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                        const std::wstring& value) {
  if (!WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), path.c_str()))
    throw SystemError(L"Unable to write to " + path);
}

}  // namespace platform
