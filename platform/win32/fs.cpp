#include <windows.h>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/win32/handles.h"

namespace platform {

const wchar_t kPathDelim = L'\\';

namespace {

bool SameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
             CSTR_EQUAL;
}

}  // namespace

std::wstring ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

bool CreateFolder(const std::wstring& path) { return CreateDirectoryW(path.c_str(), nullptr) != FALSE; }

std::vector<std::wstring> FindFiles(const std::wstring& folder, const std::wstring& prefix,
                                    const std::wstring& suffix) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  const std::wstring pattern = folder + prefix + L"*" + suffix;
  const win32::UniqueFind found(
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
  if (!found) return names;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // The system also matches 8.3 short names ("*.log" finds "a.logx"):
    // keep only long names that really fit.
    const std::wstring_view name = data.cFileName;
    if (name.size() < prefix.size() + suffix.size()) continue;
    if (!SameIgnoringCase(name.substr(0, prefix.size()), prefix)) continue;
    if (!SameIgnoringCase(name.substr(name.size() - suffix.size()), suffix)) continue;
    names.emplace_back(name);
  } while (FindNextFileW(found.get(), &data));
  return names;
}

bool DeleteFileAt(const std::wstring& path) { return DeleteFileW(path.c_str()) != FALSE; }

bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<LocalTime> LastWriteTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  SYSTEMTIME utc, local;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      !FileTimeToSystemTime(&data.ftLastWriteTime, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return std::nullopt;
  return LocalTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                   local.wMilliseconds};
}

bool AppendToFile(const std::wstring& path, std::string_view bytes, IfMissing if_missing, std::wstring* why) {
  // No type check per line (under Wine, calls that go to its server cost a
  // round trip each): start-up refuses anything but a disk file as the log
  // (OpenOrCreateFile). Written at the end found on opening: nobody else may
  // write while the file is open, so that is where appending writes.
  // FILE_WRITE_DATA (which turns off the system's own appending) lets a line
  // that did not fit whole (a full disk, a quota) be taken back, so that the
  // next line does not start in the middle of it. (Writing at an offset of
  // all ones, which appends too, would save the seek, but an OVERLAPPED costs
  // Wine a completion request per write.)
  const DWORD disposition = if_missing == IfMissing::Create ? OPEN_ALWAYS : OPEN_EXISTING;
  const win32::UniqueFile file(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_WRITE_DATA, FILE_SHARE_READ,
                                           nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  const auto failed = [why](DWORD error) {
    if (why) {
      // A clause of a sentence: without the system's closing period.
      *why = win32::SystemMessage(error);
      if (!why->empty() && why->back() == L'.') why->pop_back();
    }
    return false;
  };
  LARGE_INTEGER end = {};
  if (!file || !SetFilePointerEx(file.get(), LARGE_INTEGER{}, &end, FILE_END)) return failed(GetLastError());
  for (std::string_view rest = bytes; !rest.empty();) {
    DWORD written = 0;
    const BOOL wrote = WriteFile(file.get(), rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr);
    if (!wrote || written == 0) {
      const DWORD error = wrote ? ERROR_DISK_FULL : GetLastError();
      if (SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN)) SetEndOfFile(file.get());
      return failed(error);
    }
    rest.remove_prefix(written);
  }
  return true;
}

void OpenOrCreateFile(const std::wstring& path) {
  if (win32::OpenDiskFile(path, FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS)) return;
  const DWORD error = GetLastError();
  throw SystemError(L"Cannot open file \"" + path + L"\". " + win32::SystemMessage(error));
}

}  // namespace platform
