#pragma once
// Persistence of a control's properties through its own late-bound interface,
// as a page's parameters reach it: every property of the object's type
// information with a get and a put of a plain type (number, Boolean, text,
// enumeration, colour) is saved through its get and restored through its put.
// Each function is the whole body of the COM method of the same purpose: no
// C++ exception leaves it.
#include <windows.h>
#include <ocidl.h>

namespace framework::activex {

// IPersistPropertyBag. A property the bag lacks keeps its value; so does one
// it gives as nothing (VT_EMPTY) or cannot give in the property's type.
HRESULT LoadProperties(IDispatch* object, IPropertyBag* bag, IErrorLog* log) noexcept;
HRESULT SaveProperties(IDispatch* object, IPropertyBag* bag) noexcept;

// IPersistStreamInit: a 32-bit count of UTF-16 units, then each property's
// name and value as text, each a 32-bit length and its characters. A damaged
// stream changes nothing.
HRESULT LoadProperties(IDispatch* object, IStream* stream) noexcept;
HRESULT SaveProperties(IDispatch* object, IStream* stream) noexcept;
HRESULT SavedSize(IDispatch* object, ULARGE_INTEGER* size) noexcept;

}  // namespace framework::activex
