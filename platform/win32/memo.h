#pragma once
// The memo window: a read-only view of lines. The system's edit control
// re-copies its whole text as it grows (20,000 appended lines took minutes
// under Wine); this view appends in constant time, keeps the newest lines
// within a memory budget (MemoLines), wraps them at its width and lays out only
// the lines in sight. Text is selected with the mouse or Shift and the arrow
// keys, Ctrl+A selects everything; Ctrl+C, Ctrl+Insert, WM_COPY and the context
// menu copy the selection to the clipboard as Unicode text. Tools and screen
// readers read it as they read an edit control: WM_GETTEXT, EM_GETSEL, and
// Active Accessibility (memo_accessible.h).
#include <windows.h>

#include <string>

namespace platform::ui::win32 {

extern const wchar_t kMemoClass[];
LRESULT CALLBACK MemoProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// For a window of kMemoClass.
void MemoAppendLine(HWND memo, const std::wstring& line);
void MemoSetText(HWND memo, const std::wstring& text);  // lines cut at CR LF
std::wstring MemoText(HWND memo);                       // each line followed by CR LF

}  // namespace platform::ui::win32
