// A host of VornalActiveX.ocx for the Set Environment test: the control in
// place in Wine's ATL container, and TransData called with no endpoint known,
// so that the control asks for one in its dialog. While the dialog is up a
// timer of this thread (served by the dialog's own loop) checks that the dialog
// is modal and owned by the control's window, and reports its window.
// Prints "DIALOG ..." lines, the command's result as "RESULT <text> <hresult>",
// and "DIALOG CLIENT OK" when every check passed.
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <string>

#include "VornalActiveX_TLB.h"
#include "platform/win32/activex_com.h"

using platform::activex::Bstr;
using platform::activex::ComRef;

namespace {

int g_failures = 0;
HWND g_frame = nullptr;
HWND g_control_window = nullptr;
bool g_dialog_seen = false;

void Check(bool ok, const char* what) {
  if (ok) return;
  ++g_failures;
  std::printf("FAIL: %s\n", what);
  std::fflush(stdout);
}

void CALLBACK WatchDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  const HWND dialog = FindWindowW(L"TFormSetEnvX", L"Set Environment");
  if (!dialog || !IsWindowVisible(dialog) || g_dialog_seen) return;
  g_dialog_seen = true;
  KillTimer(nullptr, timer);
  const LONG style = GetWindowLongW(dialog, GWL_STYLE);
  RECT client{};
  GetClientRect(dialog, &client);
  std::printf("DIALOG OPEN %ld x %ld\n", client.right, client.bottom);
  std::fflush(stdout);
  Check(GetWindow(dialog, GW_OWNER) == g_frame, "the dialog is owned by the window around the control");
  Check(!IsWindowEnabled(g_frame), "the container waits while the dialog is open");
  Check(!(style & WS_SYSMENU), "the dialog has no system menu and no close box");
  Check(client.right == 241 && client.bottom == 149, "the dialog's client area is 241 x 149");
}

}  // namespace

int wmain() {
  OleInitialize(nullptr);
  HMODULE atl = LoadLibraryW(L"atl.dll");
  auto init = reinterpret_cast<BOOL(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit")));
  auto get_control = reinterpret_cast<HRESULT(WINAPI*)(HWND, IUnknown**)>(
      reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxGetControl")));
  if (!init || !get_control || !init()) {
    std::printf("FAIL: no ATL container\n");
    return 1;
  }
  WNDCLASSW frame_class{};
  frame_class.lpfnWndProc = DefWindowProcW;
  frame_class.hInstance = GetModuleHandleW(nullptr);
  frame_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  frame_class.lpszClassName = L"ControlDialogHost";
  RegisterClassW(&frame_class);
  g_frame = CreateWindowExW(0, L"ControlDialogHost", L"VornalActiveX host", WS_POPUP | WS_VISIBLE, 20, 20, 420, 240,
                            nullptr, nullptr, frame_class.hInstance, nullptr);
  HWND host = CreateWindowExW(0, L"AtlAxWin", L"VornalActiveX.VornalActiveForm", WS_CHILD | WS_VISIBLE, 20, 20, 373,
                              185, g_frame, nullptr, frame_class.hInstance, nullptr);
  ComRef<IUnknown> control;
  if (!host || get_control(host, control.Put()) != S_OK || !control) {
    std::printf("FAIL: the container holds no control\n");
    return 1;
  }
  auto in_place = control.As<IOleInPlaceObject>(IID_IOleInPlaceObject);
  Check(in_place && in_place->GetWindow(&g_control_window) == S_OK, "the control is active in place");
  auto form = control.As<IVornalActiveForm>(IID_IVornalActiveForm);
  if (!form) {
    std::printf("FAIL: no IVornalActiveForm\n");
    return 1;
  }

  SetTimer(nullptr, 0, 100, WatchDialog);
  Bstr empty, data(L"PING"), result;
  const HRESULT hr = form->TransData(empty.Get(), empty.Get(), data.Get(), result.Put());
  Check(g_dialog_seen, "the Set Environment dialog opened");
  Check(IsWindowEnabled(g_frame), "the container takes input again after the dialog");
  std::printf("RESULT %ls 0x%08lX\n", result.Get() ? result.Get() : L"(null)", static_cast<unsigned long>(hr));

  form.Reset();
  in_place.Reset();
  control.Reset();
  DestroyWindow(g_frame);
  OleUninitialize();
  if (g_failures == 0) std::printf("DIALOG CLIENT OK\n");
  std::fflush(stdout);
  return g_failures == 0 ? 0 : 1;
}
