// Stands in for a system program that Wine lacks or only pretends to run (the
// installer tests put it in place of netsh.exe): appends the command line it
// was started with, as it got it, to the file beside it named after itself
// plus ".calls" (UTF-8, one line a call), and exits 0.
#include <windows.h>

#include <string>

#include "platform/text.h"
#include "platform/win32/handles.h"

int wmain() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  if (path.empty()) return 1;
  const platform::win32::UniqueFile calls(CreateFileW((path + L".calls").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!calls) return 1;
  const std::string line = platform::ToUtf8(GetCommandLineW()) + "\n";
  DWORD written = 0;
  return WriteFile(calls.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
                 written == line.size()
             ? 0
             : 1;
}
