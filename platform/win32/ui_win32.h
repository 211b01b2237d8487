#pragma once
// What the Win32 loop needs of the forms: the form window that a message is
// for, so that the loop lets the dialog manager move the focus with Tab.
#include <windows.h>

namespace platform::ui::win32 {

// The top-level form window that holds `hwnd`, or nullptr when it is none of ours.
HWND FormWindowOf(HWND hwnd);

}  // namespace platform::ui::win32
