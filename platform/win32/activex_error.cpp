/*
 * Turns a C++ exception into a COM failure: an HRESULT to return, and an error object on the
 * thread carrying the message, source, interface and help context.
 */
#include "platform/win32/activex_error.h"

#include "platform/error.h"
#include "platform/win32/activex_com.h"

namespace platform::activex {

HRESULT ReportError(const std::exception& e, REFIID iid, const wchar_t* source) {
  HRESULT code = E_UNEXPECTED;
  DWORD help_context = 0;
  if (auto* system = dynamic_cast<const SystemError*>(&e)) {
    // Only a negative SystemError code, a failure HRESULT, passes through; every other exception
    // gives E_UNEXPECTED.
    if (system->Code() < 0) code = system->Code();
    help_context = static_cast<DWORD>(system->HelpContext());
  }
  const std::wstring message = MessageOf(e);

  ComRef<ICreateErrorInfo> create;
  // Without an error object, the caller still gets the code.
  if (FAILED(CreateErrorInfo(create.Put()))) return code;
  create->SetGUID(iid);
  create->SetSource(const_cast<LPOLESTR>(source));
  create->SetDescription(const_cast<LPOLESTR>(message.c_str()));
  create->SetHelpContext(help_context);
  if (auto info = create.As<IErrorInfo>(IID_IErrorInfo)) SetErrorInfo(0, info.Get());
  return code;
}

}  // namespace platform::activex
