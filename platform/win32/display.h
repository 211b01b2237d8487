#pragma once
// The display as a window's code sees it: its pixels per inch, so that
// layouts, fonts and glyphs designed at 96 are drawn at the user's scale, and
// whether a high-contrast theme is on, when the system's colours replace ours.
//
// Both programs declare per-monitor DPI awareness in their manifests; the
// control follows the awareness of its host's thread, which is what the
// window functions below report to it. Functions of Windows 10 are looked up
// at run time: on Windows 7 and 8 the system DPI is every window's.
#include <windows.h>

namespace platform::win32 {

constexpr UINT kDesignDpi = 96;

// The pixels per inch of `hwnd` (per monitor where the system scales so), or
// the system's when there is no window yet.
UINT DpiOf(HWND hwnd);
// A length of the 96-DPI design at `dpi`.
inline int Scaled(int design, UINT dpi) { return MulDiv(design, static_cast<int>(dpi), kDesignDpi); }
// AdjustWindowRectEx with the frame of `dpi`.
void AdjustFrame(RECT& rect, DWORD style, DWORD ex_style, UINT dpi);

bool HighContrast();

}  // namespace platform::win32
