#pragma once
// The memo as Active Accessibility presents it: a read-only text whose value
// is the text it holds, as the system's proxy presents a read-only edit
// control. Screen readers, and UI Automation's bridge from Active
// Accessibility, read it from here.
#include <windows.h>

namespace platform::ui::win32 {

// The answer to WM_GETOBJECT (wp as the message gave it) for the client area
// of a memo window; 0 when no object can be made, so that the caller lets the
// system answer.
LRESULT MemoAccessibleObject(HWND memo, WPARAM wp);

}  // namespace platform::ui::win32
