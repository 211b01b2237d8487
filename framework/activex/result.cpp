#include "framework/activex/result.h"

#include "platform/error.h"

namespace framework::activex {

HResult ResultCodeOf(const std::exception& e) {
  auto* system = dynamic_cast<const platform::SystemError*>(&e);
  return system && system->Code() < 0 ? system->Code() : kResultUnexpected;
}

int32_t HelpContextOf(const std::exception& e) {
  auto* system = dynamic_cast<const platform::SystemError*>(&e);
  return system ? system->HelpContext() : 0;
}

}  // namespace framework::activex
