/*
 * Reports a window's pixels per inch and its frame size using user32's per-DPI functions where the
 * system has them, with older calls where it does not. It also decides from the user's colour
 * scheme whether the design's own colours must give way.
 */
#include "platform/win32/display.h"

namespace platform::win32 {
namespace {

template <typename Function>
Function User32(const char* name) {
  // The result is null when user32 has no such export, so every caller tests it before calling.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

UINT DpiOf(HWND hwnd) {
  // Windows 10, version 1607 and later (GetDpiForWindow, GetDpiForSystem on
  // learn.microsoft.com); earlier, the screen's LOGPIXELSY is every window's.
  static const auto for_window = User32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  static const auto for_system = User32<UINT(WINAPI*)()>("GetDpiForSystem");
  // Each source answering 0 hands on to the next: the window's DPI, then the system's, then the
  // screen's LOGPIXELSY. If all give 0, the result is 96.
  UINT dpi = 0;
  if (hwnd && for_window) dpi = for_window(hwnd);
  if (!dpi && for_system) dpi = for_system();
  if (!dpi) {
    const HDC screen = GetDC(nullptr);
    dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
    ReleaseDC(nullptr, screen);
  }
  return dpi ? dpi : kDesignDpi;
}

void AdjustFrame(RECT& rect, DWORD style, DWORD ex_style, UINT dpi) {
  static const auto for_dpi = User32<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  // Where the per-DPI call is missing or fails, the frame is sized for the system DPI instead.
  if (!for_dpi || !for_dpi(&rect, style, FALSE, ex_style, dpi)) AdjustWindowRectEx(&rect, style, FALSE, ex_style);
}

bool DesignColoursGiveWay() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
      (contrast.dwFlags & HCF_HIGHCONTRASTON))
    return true;
  // Weighted brightness: white text (255,255,255) gives 255000 and a black window gives 0, so
  // light text on a dark window returns true.
  const auto light = [](COLORREF c) { return 299 * GetRValue(c) + 587 * GetGValue(c) + 114 * GetBValue(c); };
  return light(GetSysColor(COLOR_WINDOWTEXT)) > light(GetSysColor(COLOR_WINDOW));
}

}  // namespace platform::win32
