// The system's text encoding on Windows: the ANSI code page (949 on a Korean
// system). Bytes that the code page does not map back to themselves travel
// escaped (text.h), so a received line is logged byte for byte.
#include <windows.h>

#include "platform/text.h"

namespace platform {
namespace {

std::wstring Decode(std::string_view bytes, DWORD flags) {
  if (bytes.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_ACP, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return out;
}

// Unmappable characters become the code page's default character.
std::string Encode(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  if (n <= 0) return {};
  std::string out(n, '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// One character from the front of `bytes` (one or two bytes) that encodes back
// to exactly those bytes, or empty when there is none.
std::wstring DecodeOne(std::string_view bytes, size_t& used) {
  for (size_t length : {size_t{1}, size_t{2}}) {
    if (length > bytes.size()) break;
    if (length == 1 && IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(bytes[0]))) continue;
    std::wstring c = Decode(bytes.substr(0, length), MB_ERR_INVALID_CHARS);
    if (!c.empty() && Encode(c) == bytes.substr(0, length)) {
      used = length;
      return c;
    }
  }
  return {};
}

}  // namespace

std::string ToSystemText(std::wstring_view text) {
  std::string out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !IsByteEscape(text[i])) continue;
    out += Encode(text.substr(start, i - start));
    if (i < text.size()) out.push_back(static_cast<char>(EscapedByte(text[i])));
    start = i + 1;
  }
  return out;
}

std::wstring FromSystemText(std::string_view bytes) {
  // ASCII (a received line, nearly always) is widened here: no system call.
  if (AsciiLength(bytes) == bytes.size()) return std::wstring(bytes.begin(), bytes.end());
  // Other valid text converts in one call; anything else goes character by
  // character.
  std::wstring whole = Decode(bytes, MB_ERR_INVALID_CHARS);
  bool clean = !whole.empty() || bytes.empty();
  for (wchar_t c : whole) clean = clean && !IsByteEscape(c);
  if (clean && Encode(whole) == bytes) return whole;

  std::wstring out;
  for (size_t i = 0; i < bytes.size();) {
    size_t used = 0;
    std::wstring c = DecodeOne(bytes.substr(i), used);
    if (c.empty() || IsByteEscape(c[0])) {
      out.push_back(ByteEscape(static_cast<unsigned char>(bytes[i])));
      ++i;
    } else {
      out += c;
      i += used;
    }
  }
  return out;
}

}  // namespace platform
