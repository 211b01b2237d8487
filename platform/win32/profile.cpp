// INI files through the system's profile-string service.
#include <windows.h>

#include "platform/error.h"
#include "platform/profile.h"
#include "platform/win32/handles.h"

namespace platform {

std::wstring ProfileReadString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                               const std::wstring& default_value) {
  // The service gives the default for a file it cannot read as for a missing
  // one: tell them apart first, sharing everything so as to disturb no writer.
  const win32::UniqueFile file =
      win32::OpenDiskFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (!file) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      throw SystemError(L"Unable to read " + path + L": " + ErrorText(error));
  }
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
