#pragma once
// Text is std::wstring inside the programs; bytes are std::string. These are the
// only conversions between the two.
#include <string>
#include <string_view>

namespace platform {

// UTF-8 both ways. Bytes that are not valid UTF-8 decode to U+DC80..U+DCFF and
// encode back to the same byte, so any byte string survives a round trip.
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view bytes);

// The system's text encoding: the ANSI code page on Windows, UTF-8 elsewhere.
// Used for log files and for the bytes on the wire.
std::string ToSystemText(std::wstring_view text);
std::wstring FromSystemText(std::string_view bytes);

}  // namespace platform
