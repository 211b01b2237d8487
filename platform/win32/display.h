#pragma once
// The display as a window's code sees it: its pixels per inch, so that
// layouts, fonts and glyphs designed at 96 are drawn at the user's scale, and
// whether the user's colours leave no room for the design's own.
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

// True under a high-contrast theme, where only the system's colours are to be
// used, in the pairs window text on window and button text on button face
// ("High Contrast Parameter", learn.microsoft.com/previous-versions/ms695618),
// and under any scheme
// of light text on a dark window: the design's light colours would carry
// text that cannot be read. Parts drawn in a colour of their own then take
// the system colour of their part instead.
bool DesignColoursGiveWay();

}  // namespace platform::win32
