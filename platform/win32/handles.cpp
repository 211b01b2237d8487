#include "platform/win32/handles.h"

namespace platform::win32 {

UniqueFile OpenDiskFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) {
  UniqueFile file(CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file && GetFileType(file.get()) != FILE_TYPE_DISK) {
    file.reset();
    SetLastError(ERROR_BAD_FILE_TYPE);
  }
  return file;
}

UniqueBstr BstrOf(const std::wstring& text) {
  if (text.empty()) return UniqueBstr();
  return UniqueBstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

std::wstring_view TextOf(BSTR text) { return text ? std::wstring_view(text, SysStringLen(text)) : std::wstring_view(); }

HINSTANCE PlatformModule() {
  // The library that holds this code, which is the executable itself for a
  // program and the control library inside a host.
  static const HINSTANCE module = [] {
    HMODULE m = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&PlatformModule), &m);
    return m;
  }();
  return module;
}

std::wstring ModuleFileName(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    // n == size: the path was cut; n == 0 (a failure) leaves it empty.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace platform::win32
