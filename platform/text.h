#pragma once
// Text is std::wstring inside the programs; bytes are std::string. These are the
// only conversions between the two.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A byte that is not text in its encoding travels as a code point of its
// own, U+DC00 plus the byte (U+DC80..U+DCFF, which no valid text holds
// alone), and encodes back to the same byte: any byte string survives a
// round trip through wide text.
constexpr bool IsByteEscape(uint32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }
constexpr wchar_t ByteEscape(unsigned char byte) { return static_cast<wchar_t>(0xDC00 + byte); }
constexpr unsigned char EscapedByte(uint32_t escape) { return static_cast<unsigned char>(escape - 0xDC00); }

// UTF-8 both ways, bytes that are not valid UTF-8 escaped.
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view bytes);

// The system's text encoding: the ANSI code page on Windows, UTF-8 elsewhere,
// bytes it does not map back to themselves escaped. Used for log files and
// for the bytes on the wire.
std::string ToSystemText(std::wstring_view text);
std::wstring FromSystemText(std::string_view bytes);

// How many bytes from the start are ASCII, which every encoding here (UTF-8
// and each ANSI code page) maps to the same characters; and how many are
// printable ASCII (U+0020..U+007E).
size_t AsciiLength(std::string_view bytes);
size_t PrintableAsciiLength(std::string_view bytes);

// Appends `text` in the system's encoding; ASCII, the common case, without a
// conversion call.
void AppendSystemText(std::string& out, std::wstring_view text);

// Text that arrived as bytes in the system's encoding (a received line), kept
// as those bytes: what writes them out (the log) takes them as they are, and
// the wide text is made once, when something first asks for it.
class SystemText {
 public:
  SystemText() = default;
  explicit SystemText(std::string bytes) : bytes_(std::move(bytes)) {}

  const std::string& Bytes() const { return bytes_; }
  const std::wstring& Wide() const {
    if (!wide_) wide_ = FromSystemText(bytes_);
    return *wide_;
  }

  // Where the first NUL is (npos when none). A NUL byte is a NUL character in
  // UTF-8 and in every ANSI code page: no multibyte character holds one.
  size_t FindNul() const { return bytes_.find('\0'); }
  // The text before byte `end`.
  SystemText Before(size_t end) const { return SystemText(bytes_.substr(0, end)); }

 private:
  std::string bytes_;
  mutable std::optional<std::wstring> wide_;
};

}  // namespace platform
