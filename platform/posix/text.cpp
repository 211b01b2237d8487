#include "platform/text.h"

namespace platform {

// Logs and the wire are UTF-8 here; bytes that are not survive unchanged
// through the escapes of FromUtf8.
std::string ToSystemText(std::wstring_view text) { return ToUtf8(text); }
std::wstring FromSystemText(std::string_view bytes) { return FromUtf8(bytes); }

}  // namespace platform
