#pragma once
// Owning wrappers for every Windows resource kind our code holds, in the shape
// of WIL's unique_any and com_ptr.
// The one place that defines Windows' owners: the platform's Windows code,
// the framework, the control and the Windows tests take theirs from here.
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/counted_ref.h"
#include "platform/unique_resource.h"

namespace platform::win32 {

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
}  // namespace detail

using UniqueHandle = UniqueResource<detail::NullIsEmpty<HANDLE, detail::CloseHandleValue>>;
using UniqueFile = UniqueResource<detail::FileTraits>;
using UniqueFind = UniqueResource<detail::FindTraits>;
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
// the null BSTR. BstrOf gives null too when the system has no memory for it;
// TextOf reads the string where it is, without a copy.
UniqueBstr BstrOf(const std::wstring& text);
std::wstring_view TextOf(BSTR text);

// CreateFileW for a disk file only: a name the system maps to a device or a
// pipe is refused by the type of the opened handle, last error
// ERROR_BAD_FILE_TYPE.
UniqueFile OpenDiskFile(const std::wstring& path, DWORD access, DWORD share, DWORD disposition);

// The module (executable or library) that holds the platform code: owner of
// our window classes and resources.
HINSTANCE PlatformModule();
// The full path of a module's file (nullptr: the executable's); empty when
// the system cannot tell it.
std::wstring ModuleFileName(HMODULE module);

}  // namespace platform::win32
