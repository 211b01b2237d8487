// The integer conversion of port texts and reply lines, checked against the C
// library wherever the text is a plain decimal or hexadecimal number.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/CommonFunc2014.h"
#include "platform/text.h"

namespace {

bool Digits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool digit = (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!digit) return false;
  }
  return true;
}

// What the text must give, when it is simple enough for strtoull to tell:
// false when it is not, else `ok` and `value` hold the expected outcome.
bool Expected(std::string_view s, bool& ok, int32_t& value) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && (s.front() == '$' || s.front() == 'x' || s.front() == 'X')) {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (!Digits(s, base) || s.size() > 15) return false;
  const uint64_t magnitude = std::strtoull(std::string(s).c_str(), nullptr, base);
  if (base == 16) {
    ok = magnitude <= 0xFFFFFFFFull;
    const uint32_t pattern = static_cast<uint32_t>(magnitude);
    value = static_cast<int32_t>(negative ? 0u - pattern : pattern);
  } else {
    ok = magnitude <= (negative ? 0x80000000ull : 0x7FFFFFFFull);
    value = static_cast<int32_t>(negative ? 0 - magnitude : magnitude);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  int32_t value = 0;
  const bool ok = TryStrToInt(platform::FromUtf8(bytes), value);
  bool expected_ok = false;
  int32_t expected_value = 0;
  if (Expected(bytes, expected_ok, expected_value)) {
    if (ok != expected_ok || (ok && value != expected_value)) std::abort();
  } else if (bytes.find_first_not_of(" +-$xX0123456789abcdefABCDEF") != std::string_view::npos && ok) {
    std::abort();  // any other character makes the text no number
  }
  return 0;
}
