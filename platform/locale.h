#pragma once
// The user's regional settings, as far as the programs use them.
#include <string>

namespace platform {

// The time separator (normally ":").
std::wstring TimeSeparator();
// The decimal separator of numbers (normally ".").
std::wstring DecimalSeparator();

}  // namespace platform
