#include "platform/error.h"

#include "platform/text.h"

namespace platform {

SystemError::SystemError(std::wstring message, int32_t code, int32_t help_context)
    : std::runtime_error(ToUtf8(message)),
      message_(std::move(message)),
      code_(code),
      help_context_(help_context) {}

std::wstring MessageOf(const std::exception& e) {
  if (auto* system = dynamic_cast<const SystemError*>(&e)) return system->Message();
  return FromUtf8(e.what());
}

int32_t ResultCodeOf(const std::exception& e) {
  constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFF);
  auto* system = dynamic_cast<const SystemError*>(&e);
  return system && system->Code() < 0 ? system->Code() : kUnexpected;
}

int32_t HelpContextOf(const std::exception& e) {
  auto* system = dynamic_cast<const SystemError*>(&e);
  return system ? system->HelpContext() : 0;
}

}  // namespace platform
