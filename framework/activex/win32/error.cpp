/*
 * Fills a new COM error object with the interface, source, description and help context and
 * installs it for the thread; when creating it or querying its IErrorInfo fails, nothing is set.
 */
#include "framework/activex/win32/error.h"

#include "platform/error.h"
#include "platform/win32/handles.h"

namespace framework::activex {

using platform::win32::ComPtr;

void SetErrorObject(REFIID iid, const wchar_t* source, const std::wstring& description, DWORD help_context) {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.put()))) return;
  create->SetGUID(iid);
  create->SetSource(const_cast<LPOLESTR>(source));
  create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
  create->SetHelpContext(help_context);
  if (auto info = create.query<IErrorInfo>(IID_IErrorInfo)) SetErrorInfo(0, info.get());
}

}  // namespace framework::activex
