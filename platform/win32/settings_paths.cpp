#include "platform/settings_paths.h"

namespace platform {

std::wstring DefaultControlLogFolder() { return L"C:\\Vornal\\Log\\"; }

}  // namespace platform
