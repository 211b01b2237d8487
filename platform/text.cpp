#include "platform/text.h"

#include <cstdint>
#include <type_traits>

namespace platform {
namespace {

void AppendCodePoint(std::wstring& out, char32_t c) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
      return;
    }
  }
  out.push_back(static_cast<wchar_t>(c));
}

// How many characters from the start lie in [low, high), a range within
// ASCII, for bytes and for wide text alike. A character lies outside exactly
// when `c - low` or `high - 1 - c` wraps below zero in the character's own
// unsigned width, which sets its top bit: a whole block is tested with one OR
// of those differences, without a branch per character.
template <typename Char>
size_t RunWithin(std::basic_string_view<Char> text, unsigned low, unsigned high) {
  using Unit = std::make_unsigned_t<Char>;
  constexpr Unit kTop = static_cast<Unit>(Unit(1) << (8 * sizeof(Unit) - 1));
  const auto outside = [low, high](Char c) {
    const auto u = static_cast<Unit>(c);
    return static_cast<Unit>(static_cast<Unit>(u - low) | static_cast<Unit>(high - 1 - u));
  };
  constexpr size_t kBlock = 16;
  size_t i = 0;
  for (; i + kBlock <= text.size(); i += kBlock) {
    Unit any = 0;
    for (size_t k = 0; k < kBlock; ++k) any |= outside(text[i + k]);
    if (any & kTop) break;
  }
  while (i < text.size() && !(outside(text[i]) & kTop)) ++i;
  return i;
}

template <typename Char>
size_t AsciiRun(std::basic_string_view<Char> text) {
  return RunWithin(text, 0, 0x80);
}

}  // namespace

std::string ToUtf8(std::wstring_view text) {
  // ASCII, the common case, is copied straight; past the first other
  // character the buffer is sized for the worst case and cut back at the end.
  const size_t ascii = AsciiRun(text);
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(text[i]);
  if (ascii == text.size()) return out;
  out.resize(ascii + (text.size() - ascii) * 4);
  char* o = out.data() + ascii;
  for (size_t i = ascii; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      continue;
    }
    if constexpr (sizeof(wchar_t) == 2) {
      c &= 0xFFFF;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
        char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
    }
    if (IsByteEscape(c)) {
      *o++ = static_cast<char>(EscapedByte(c));
    } else if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
      *o++ = static_cast<char>(0xF0 | (c >> 18));
      *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      for (const char b : {'\xEF', '\xBF', '\xBD'}) *o++ = b;
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

size_t AsciiLength(std::string_view bytes) { return AsciiRun(bytes); }

size_t PrintableAsciiLength(std::string_view bytes) { return RunWithin(bytes, 0x20, 0x7F); }

void AppendSystemText(std::string& out, std::wstring_view text) {
  if (AsciiRun(text) != text.size()) {
    out += ToSystemText(text);
    return;
  }
  const size_t at = out.size();
  out.resize(at + text.size());
  for (size_t i = 0; i < text.size(); ++i) out[at + i] = static_cast<char>(text[i]);
}

std::wstring FromUtf8(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<uint8_t>(bytes[i]);
    if (b0 < 0x80) {
      // A run of ASCII, the common case, widened in one step.
      const size_t run = AsciiLength(bytes.substr(i));
      const size_t at = out.size();
      out.resize(at + run);
      for (size_t k = 0; k < run; ++k) out[at + k] = static_cast<wchar_t>(bytes[i + k]);
      i += run;
      continue;
    }
    size_t length = 0;
    char32_t c = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0) {
      length = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      length = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      length = 4, c = b0 & 0x07, min = 0x10000;
    }
    bool valid = length > 0 && i + length <= bytes.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto b = static_cast<uint8_t>(bytes[i + k]);
      valid = (b & 0xC0) == 0x80;
      c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    valid = valid && c >= min && c < 0x110000 && !(c >= 0xD800 && c <= 0xDFFF);
    if (valid) {
      AppendCodePoint(out, c);
      i += length;
    } else {
      out.push_back(ByteEscape(b0));
      ++i;
    }
  }
  return out;
}

}  // namespace platform
