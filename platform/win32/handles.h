#pragma once
// Owning wrappers for the Win32 handle kinds the platform layer uses, and the
// system's text for an error code. Private to platform/win32.
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <utility>

namespace platform::win32 {

// One owner of one handle: closed by `Close` when the owner goes away or takes
// another handle. `Invalid` is the kind's empty value.
template <typename T, T Invalid, auto Close>
class UniqueResource {
 public:
  UniqueResource() = default;
  explicit UniqueResource(T value) : value_(value) {}
  ~UniqueResource() { reset(); }
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;

  T get() const { return value_; }
  explicit operator bool() const { return value_ != Invalid; }
  T release() { return std::exchange(value_, Invalid); }
  void reset(T value = Invalid) {
    T old = std::exchange(value_, value);
    if (old != Invalid) Close(old);
  }

 private:
  T value_ = Invalid;
};

namespace detail {
inline void CloseHandleValue(HANDLE h) { ::CloseHandle(h); }
inline void CloseSocketValue(SOCKET s) { ::closesocket(s); }
inline void DeleteGdiObject(HGDIOBJ o) { ::DeleteObject(o); }
inline void DestroyWindowValue(HWND w) { ::DestroyWindow(w); }
inline void LocalFreeValue(HLOCAL p) { ::LocalFree(p); }
inline void FindCloseValue(HANDLE h) { ::FindClose(h); }
}  // namespace detail

using UniqueHandle = UniqueResource<HANDLE, nullptr, detail::CloseHandleValue>;
// CreateFileW's failure value.
using UniqueFile = UniqueResource<HANDLE, INVALID_HANDLE_VALUE, detail::CloseHandleValue>;
using UniqueSocket = UniqueResource<SOCKET, INVALID_SOCKET, detail::CloseSocketValue>;
using UniqueGdiObject = UniqueResource<HGDIOBJ, nullptr, detail::DeleteGdiObject>;
using UniqueWindow = UniqueResource<HWND, nullptr, detail::DestroyWindowValue>;
using UniqueLocal = UniqueResource<HLOCAL, nullptr, detail::LocalFreeValue>;
using UniqueFind = UniqueResource<HANDLE, INVALID_HANDLE_VALUE, detail::FindCloseValue>;

// The system's description of an error code, without the trailing line break.
std::wstring SystemMessage(DWORD code);

// The module (executable or library) that holds the platform code: owner of
// our window classes and resources.
HINSTANCE PlatformModule();

}  // namespace platform::win32
