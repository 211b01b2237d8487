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

}  // namespace platform
