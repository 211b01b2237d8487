#pragma once
// Owning wrappers for every Windows resource kind our code holds, in the shape
// of WIL's unique_any and com_ptr, and the system's text for an error code.
// The one place that defines owners: the platform's Windows code, the
// framework, the control and the Windows tests take theirs from here.
#include <winsock2.h>
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <utility>

#include "platform/counted_ref.h"

namespace platform::win32 {

// One owner of one handle: closed by Traits::Close when the owner goes away or
// takes another handle. Traits::Invalid() is the kind's empty value.
template <typename Traits>
class UniqueResource {
 public:
  using T = typename Traits::Type;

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
  explicit operator bool() const { return value_ != Traits::Invalid(); }
  // For out parameters: closes what is held first.
  T* put() {
    reset();
    return &value_;
  }
  T release() { return std::exchange(value_, Traits::Invalid()); }
  void reset(T value = Traits::Invalid()) {
    T old = std::exchange(value_, value);
    if (old != Traits::Invalid()) Traits::Close(old);
  }

 private:
  T value_ = Traits::Invalid();
};

namespace detail {
template <typename T, void (*CloseFn)(T)>
struct NullIsEmpty {
  using Type = T;
  static T Invalid() { return nullptr; }
  static void Close(T value) { CloseFn(value); }
};
inline void CloseHandleValue(HANDLE h) { ::CloseHandle(h); }
inline void DeleteGdiObject(HGDIOBJ o) { ::DeleteObject(o); }
inline void DestroyWindowValue(HWND w) { ::DestroyWindow(w); }
inline void LocalFreeValue(HLOCAL p) { ::LocalFree(p); }
inline void GlobalFreeValue(HGLOBAL p) { ::GlobalFree(p); }
inline void DestroyMenuValue(HMENU m) { ::DestroyMenu(m); }
inline void CloseKeyValue(HKEY k) { ::RegCloseKey(k); }
inline void FreeBstrValue(BSTR s) { ::SysFreeString(s); }
inline void FreeCoTaskTextValue(LPOLESTR s) { ::CoTaskMemFree(s); }
inline void DeregisterEventSourceValue(HANDLE h) { ::DeregisterEventSource(h); }
inline void FreeLibraryValue(HMODULE m) { ::FreeLibrary(m); }
struct FileTraits {  // CreateFileW fails with INVALID_HANDLE_VALUE
  using Type = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { ::CloseHandle(h); }
};
struct FindTraits {
  using Type = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { ::FindClose(h); }
};
struct SocketTraits {
  using Type = SOCKET;
  static SOCKET Invalid() { return INVALID_SOCKET; }
  static void Close(SOCKET s) { ::closesocket(s); }
};
}  // namespace detail

using UniqueHandle = UniqueResource<detail::NullIsEmpty<HANDLE, detail::CloseHandleValue>>;
using UniqueFile = UniqueResource<detail::FileTraits>;
using UniqueFind = UniqueResource<detail::FindTraits>;
using UniqueSocket = UniqueResource<detail::SocketTraits>;
using UniqueGdiObject = UniqueResource<detail::NullIsEmpty<HGDIOBJ, detail::DeleteGdiObject>>;
using UniqueWindow = UniqueResource<detail::NullIsEmpty<HWND, detail::DestroyWindowValue>>;
using UniqueLocal = UniqueResource<detail::NullIsEmpty<HLOCAL, detail::LocalFreeValue>>;
using UniqueGlobal = UniqueResource<detail::NullIsEmpty<HGLOBAL, detail::GlobalFreeValue>>;
using UniqueMenu = UniqueResource<detail::NullIsEmpty<HMENU, detail::DestroyMenuValue>>;
using UniqueKey = UniqueResource<detail::NullIsEmpty<HKEY, detail::CloseKeyValue>>;
using UniqueBstr = UniqueResource<detail::NullIsEmpty<BSTR, detail::FreeBstrValue>>;
using UniqueCoTaskText = UniqueResource<detail::NullIsEmpty<LPOLESTR, detail::FreeCoTaskTextValue>>;
using UniqueEventSource = UniqueResource<detail::NullIsEmpty<HANDLE, detail::DeregisterEventSourceValue>>;
using UniqueModule = UniqueResource<detail::NullIsEmpty<HMODULE, detail::FreeLibraryValue>>;
// A COM interface pointer that holds one reference.
template <typename T>
using ComPtr = CountedRef<T>;

// A VARIANT that is initialised when made and cleared when it goes or is
// filled again.
class UniqueVariant {
 public:
  UniqueVariant() { VariantInit(&value_); }
  ~UniqueVariant() { VariantClear(&value_); }
  UniqueVariant(const UniqueVariant&) = delete;
  UniqueVariant& operator=(const UniqueVariant&) = delete;

  VARIANT* get() { return &value_; }
  VARIANT* operator->() { return &value_; }
  // For out parameters: clears what is held first.
  VARIANT* put() {
    VariantClear(&value_);
    return &value_;
  }

 private:
  VARIANT value_;
};

// Automation strings and text: a null BSTR is empty text, and empty text is
// the null BSTR. BstrOf gives null too when the system has no memory for it.
UniqueBstr BstrOf(const std::wstring& text);
std::wstring TextOf(BSTR text);

// The system's description of an error code, without the trailing line break.
std::wstring SystemMessage(DWORD code);

// CreateFileW for a disk file only: a name the system maps to a device or a
// pipe is refused by the type of the opened handle, last error
// ERROR_BAD_FILE_TYPE.
UniqueFile OpenDiskFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition);

// The module (executable or library) that holds the platform code: owner of
// our window classes and resources.
HINSTANCE PlatformModule();

}  // namespace platform::win32
