#pragma once
// Where the control keeps its files when its settings say nothing.
#include <string>

namespace platform {

// The control's default log folder, ending with the path separator:
// "C:\Vornal\Log\" on Windows; ${XDG_STATE_HOME:-$HOME/.local/state}/vornal/log/
// elsewhere.
std::wstring DefaultControlLogFolder();

}  // namespace platform
