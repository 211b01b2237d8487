#pragma once
// The members of IVornalActiveForm over one TVornalActiveForm, free of COM:
// one accessor for each get, put and putref of the member list
// (VornalActiveFormMemberList.h) and the four commands. Values cross in the
// interface's own shapes (16-bit Booleans, 32-bit enumerations and colours),
// text as std::wstring, and every member follows one pattern: the body in an
// error trap, S_OK, or an escaping error turned into a result code and an
// error record. The COM object forwards its vtable here, converting BSTRs and
// OLE fonts once at the edge.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "control/VornalActiveFormMemberList.h"
#include "control/uVornalActiveForm.h"
#include "framework/activex/active_form.h"
#include "framework/activex/result.h"

using framework::activex::HResult;
using framework::activex::kResultOk;
using framework::activex::kResultPointer;
using OleBool = int16_t;  // VARIANT_BOOL: -1 true, 0 false

// The interface's types of the member list: what each is as a member's value
// (Value), and how a value of the form goes out (Out) and comes in (In).
namespace member_type {

template <typename T>
struct Unchanged {
  using Value = T;
  static T Out(const T& form_value) { return form_value; }
  static const T& In(const T& value) { return value; }
};
struct Int : Unchanged<int32_t> {};
struct Color : Unchanged<uint32_t> {};  // passes unchanged: no translation of system colours
struct Text : Unchanged<std::wstring> {};
struct Font : Unchanged<framework::activex::FontDesc> {};

// True goes out as -1, never 1; every value but 0 comes in as true.
struct Bool {
  using Value = OleBool;
  static OleBool Out(bool form_value) { return form_value ? OleBool{-1} : OleBool{0}; }
  static bool In(OleBool value) { return value != 0; }
};

// The form holds enumerations in 8 bits: widened without sign going out, the
// low 8 bits coming in, never compared with the enumeration's members.
struct Enumeration {
  using Value = int32_t;
  static int32_t Out(uint8_t form_value) { return static_cast<int32_t>(static_cast<uint32_t>(form_value)); }
  static uint8_t In(int32_t value) { return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFF); }
};
struct BorderStyle : Enumeration {};
struct PrintScale : Enumeration {};
struct PopupMode : Enumeration {};

}  // namespace member_type

// What the host's error object carries after a failed member, besides the
// interface and the source that the COM object names.
struct ErrorRecord {
  std::wstring description;
  int32_t help_context = 0;
};

class VornalActiveFormMembers {
 public:
  explicit VornalActiveFormMembers(TVornalActiveForm& form) : form_(form) {}

  // Receives the record of every failed member (the COM object makes it the
  // thread's error object).
  std::function<void(const ErrorRecord&)> ReportError;

  // The pattern, for work that the COM edge does inside a member (the OLE
  // font conversion): S_OK, or the result for the error that left `body`.
  template <typename Body>
  HResult Trap(Body&& body);
  // A result written only when `body` succeeded; text and object results are
  // empty until then.
  template <typename T, typename Body>
  HResult Get(T* place, Body&& body);

#define VORNAL_MEMBER_GET(Name, Type) HResult get_##Name(member_type::Type::Value* Value);
#define VORNAL_MEMBER_PUT(Name, Type) HResult put_##Name(const member_type::Type::Value& Value);
#define VORNAL_MEMBER_Get(Name, Type) VORNAL_MEMBER_GET(Name, Type)
#define VORNAL_MEMBER_Stored(Name, Type) VORNAL_MEMBER_GET(Name, Type) VORNAL_MEMBER_PUT(Name, Type)
#define VORNAL_MEMBER_Setter(Name, Type) VORNAL_MEMBER_GET(Name, Type) VORNAL_MEMBER_PUT(Name, Type)
#define VORNAL_MEMBER_SetterRef(Name, Type) \
  VORNAL_MEMBER_Setter(Name, Type) HResult putref_##Name(const member_type::Type::Value& Value);
#define VORNAL_DECLARE_MEMBER(Name, Type, Dispid, Access, Hidden) VORNAL_MEMBER_##Access(Name, Type)
  VORNAL_ACTIVE_FORM_PROPERTIES(VORNAL_DECLARE_MEMBER)
#undef VORNAL_DECLARE_MEMBER
#undef VORNAL_MEMBER_SetterRef
#undef VORNAL_MEMBER_Setter
#undef VORNAL_MEMBER_Stored
#undef VORNAL_MEMBER_Get
#undef VORNAL_MEMBER_PUT
#undef VORNAL_MEMBER_GET

  // The commands. A command's result holds what the command had put there,
  // also when it failed; the arguments may be the caller's result itself.
  HResult ItemClear();
  HResult AddItem(std::wstring_view pPtNo, std::wstring_view pSmpNo, std::wstring* pReturn);
  HResult Transfer(std::wstring_view pHostIp, std::wstring* pReturn);
  HResult TransData(std::wstring_view pHostIp, std::wstring_view pPort, std::wstring_view pData,
                    std::wstring* pReturn);

 private:
  // The result for an error (null: not a std::exception) after reporting it.
  // Throws nothing, even when the report cannot be made.
  HResult Failed(const std::exception* e) noexcept;
  template <typename Command>
  HResult WithReturn(std::wstring* pReturn, Command&& command);

  TVornalActiveForm& form_;
};

template <typename Body>
HResult VornalActiveFormMembers::Trap(Body&& body) {
  try {
    body();
    return kResultOk;
  } catch (const std::exception& e) {
    return Failed(&e);
  } catch (...) {
    return Failed(nullptr);
  }
}

template <typename T, typename Body>
HResult VornalActiveFormMembers::Get(T* place, Body&& body) {
  if (!place) return kResultPointer;
  if constexpr (std::is_pointer_v<T> || std::is_same_v<T, std::wstring>) *place = T{};
  T value{};
  const HResult hr = Trap([&] { value = body(); });
  if (hr == kResultOk) *place = std::move(value);
  return hr;
}
