#include "platform/locale.h"

namespace platform {

// The POSIX locale has no time separator of its own; numbers use the C locale.
std::wstring TimeSeparator() { return L":"; }
std::wstring DecimalSeparator() { return L"."; }

}  // namespace platform
