#pragma once
// The COM boundary: the thread's error object for a failed member, and the
// trap that keeps every C++ exception inside the entry points.
#include <windows.h>
#include <oleauto.h>

#include <exception>
#include <new>
#include <string>

#include "framework/activex/result.h"

namespace framework::activex {

// Sets the thread's error object: interface `iid`, `source`, `description`,
// `help_context`, no help file.
void SetErrorObject(REFIID iid, const wchar_t* source, const std::wstring& description, DWORD help_context);

// Runs the body of a COM entry point that gives its own result, so that no
// C++ exception ever reaches the caller (it would unwind through frames that
// know nothing of it): a failed allocation gives E_OUTOFMEMORY, any other
// error its own negative code or E_UNEXPECTED. No error object is set.
template <typename Body>
HRESULT Contained(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    return ResultCodeOf(e);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace framework::activex
