#pragma once
// COM result codes as the ActiveX framework hands them to hosts: the few the
// members give, and the one an error that left a member becomes. Free of the
// system's headers, so that the control's members build and are tested
// everywhere.
#include <cstdint>
#include <exception>

namespace framework::activex {

using HResult = int32_t;

constexpr HResult kResultOk = 0;                                          // S_OK
constexpr HResult kResultPointer = static_cast<HResult>(0x80004003);     // E_POINTER
constexpr HResult kResultUnexpected = static_cast<HResult>(0x8000FFFF);  // E_UNEXPECTED

// The result a COM host gets for an error that left a member: the error's own
// code when it carries a failure code (SystemError), else E_UNEXPECTED.
HResult ResultCodeOf(const std::exception& e);
// The error's help context, 0 when it has none.
int32_t HelpContextOf(const std::exception& e);

}  // namespace framework::activex
