#include "control/VornalActiveFormMembers.h"

#include <utility>

#include "platform/error.h"

HResult VornalActiveFormMembers::Failed(const std::exception* e) noexcept {
  try {
    if (ReportError)
      ReportError({e ? platform::MessageOf(*e) : L"Unknown error", e ? framework::activex::HelpContextOf(*e) : 0});
  } catch (...) {
    // Out of memory for the report: the result code still goes back.
  }
  return e ? framework::activex::ResultCodeOf(*e) : framework::activex::kResultUnexpected;
}

template <typename Command>
HResult VornalActiveFormMembers::WithReturn(std::wstring* pReturn, Command&& command) {
  if (!pReturn) return kResultPointer;
  std::wstring result;  // the arguments may be the caller's result itself
  const HResult hr = Trap([&] { command(result); });
  *pReturn = std::move(result);  // moved: nothing left to fail
  return hr;
}

// The accessors: a stored property is the form's field, the others go through
// the form's getter and setter.
#define VORNAL_FORM_GET_Get(Name) form_.Name()
#define VORNAL_FORM_GET_Setter(Name) form_.Name()
#define VORNAL_FORM_GET_SetterRef(Name) form_.Name()
#define VORNAL_FORM_GET_Stored(Name) form_.Name
#define VORNAL_FORM_PUT_Setter(Name, value) form_.Set##Name(value)
#define VORNAL_FORM_PUT_SetterRef(Name, value) form_.Set##Name(value)
#define VORNAL_FORM_PUT_Stored(Name, value) form_.Name = value

#define VORNAL_DEFINE_GET(Name, Type, Access)                                                  \
  HResult VornalActiveFormMembers::get_##Name(member_type::Type::Value* Value) {             \
    return Get(Value, [&] { return member_type::Type::Out(VORNAL_FORM_GET_##Access(Name)); }); \
  }
#define VORNAL_DEFINE_PUT(put, Name, Type, Access)                                       \
  HResult VornalActiveFormMembers::put##_##Name(const member_type::Type::Value& Value) { \
    return Trap([&] { VORNAL_FORM_PUT_##Access(Name, member_type::Type::In(Value)); });  \
  }
#define VORNAL_DEFINE_Get(Name, Type) VORNAL_DEFINE_GET(Name, Type, Get)
#define VORNAL_DEFINE_Stored(Name, Type) \
  VORNAL_DEFINE_GET(Name, Type, Stored) VORNAL_DEFINE_PUT(put, Name, Type, Stored)
#define VORNAL_DEFINE_Setter(Name, Type) \
  VORNAL_DEFINE_GET(Name, Type, Setter) VORNAL_DEFINE_PUT(put, Name, Type, Setter)
#define VORNAL_DEFINE_SetterRef(Name, Type) \
  VORNAL_DEFINE_Setter(Name, Type) VORNAL_DEFINE_PUT(putref, Name, Type, SetterRef)
#define VORNAL_DEFINE_MEMBER(Name, Type, Dispid, Access, Hidden) VORNAL_DEFINE_##Access(Name, Type)
VORNAL_ACTIVE_FORM_PROPERTIES(VORNAL_DEFINE_MEMBER)

HResult VornalActiveFormMembers::ItemClear() {
  return Trap([&] { form_.ItemClear(); });
}

HResult VornalActiveFormMembers::AddItem(std::wstring_view pPtNo, std::wstring_view pSmpNo, std::wstring* pReturn) {
  return WithReturn(pReturn, [&](std::wstring& r) { form_.AddItem(pPtNo, pSmpNo, r); });
}

HResult VornalActiveFormMembers::Transfer(std::wstring_view pHostIp, std::wstring* pReturn) {
  return WithReturn(pReturn, [&](std::wstring& r) { form_.Transfer(pHostIp, r); });
}

HResult VornalActiveFormMembers::TransData(std::wstring_view pHostIp, std::wstring_view pPort, std::wstring_view pData,
                                           std::wstring* pReturn) {
  return WithReturn(pReturn, [&](std::wstring& r) { form_.TransData(pHostIp, pPort, pData, r); });
}
