#pragma once
// What the Wine tests' COM hosts share: their checks, a recording events sink,
// a client site standing for a web page, and serving messages for a while.
#include <windows.h>
#include <ocidl.h>
#include <urlmon.h>

#include <cstdio>
#include <string>
#include <vector>

#include "VornalActiveX_TLB.h"

namespace host_support {

// The checks failed so far; each is printed as it fails, at once, so that a
// host that hangs later still shows them.
inline int g_failures = 0;

inline void Check(bool ok, const std::string& what) {
  if (ok) return;
  ++g_failures;
  std::printf("FAIL: %s\n", what.c_str());
  std::fflush(stdout);
}

// Prints `passed` when no check failed; the host's exit code.
inline int Finish(const std::string& passed) {
  if (g_failures == 0) std::printf("%s\n", passed.c_str());
  std::fflush(stdout);
  return g_failures == 0 ? 0 : 1;
}

inline std::wstring Text(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }

// A host's events sink: records every event, the keys of OnKeyPress, and
// replaces the key when told to.
struct RecordingSink final : IDispatch {
  LONG refs = 1;
  bool offers_events = true;
  short replacement = 0;  // 0: the key is left alone
  std::vector<DISPID> seen;
  std::vector<short> keys;

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && !(offers_events && iid == DIID_IVornalActiveFormEvents))
      return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
  STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&refs); }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    seen.push_back(id);
    if (id == 207 && params && params->cArgs == 1 && V_VT(&params->rgvarg[0]) == (VT_I2 | VT_BYREF)) {
      keys.push_back(*V_I2REF(&params->rgvarg[0]));
      if (replacement) *V_I2REF(&params->rgvarg[0]) = replacement;
    }
    return S_OK;
  }

  size_t Count(DISPID id) const {
    size_t n = 0;
    for (DISPID d : seen) n += d == id;
    return n;
  }
};

// A container's client site that knows the page's URL as its moniker, or
// nothing at all when `url` is null.
struct PageSite final : IOleClientSite {
  const wchar_t* url = nullptr;
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IOleClientSite) return E_NOINTERFACE;
    *object = this;
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD which, IMoniker** moniker) override {
    *moniker = nullptr;
    if (!url || which != OLEWHICHMK_CONTAINER) return E_NOTIMPL;
    return CreateURLMonikerEx(nullptr, url, moniker, URL_MK_UNIFORM);
  }
  STDMETHODIMP GetContainer(IOleContainer** container) override {
    *container = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
};

// Serves the thread's messages for `ms` milliseconds.
inline void Pump(DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

// Tells the runner where `window` is on screen ("CONTROL x y w h", then
// "READY") and serves messages until the runner creates `done_file`, a minute
// at most. Whether the file came.
inline bool AwaitRunner(HWND window, const wchar_t* done_file) {
  RECT screen{};
  GetWindowRect(window, &screen);
  std::printf("CONTROL %ld %ld %ld %ld\nREADY\n", screen.left, screen.top, screen.right - screen.left,
              screen.bottom - screen.top);
  std::fflush(stdout);
  const DWORD start = GetTickCount();
  while (GetFileAttributesW(done_file) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 60000) Pump(50);
  return GetFileAttributesW(done_file) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace host_support
