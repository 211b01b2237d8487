#include "framework/activex/win32/dispatch.h"

#include "framework/activex/win32/server.h"
#include "platform/error.h"
#include "platform/win32/handles.h"

namespace framework::activex {

using platform::win32::ComPtr;

ComPtr<ITypeLib> LoadModuleTypeLib() {
  ComPtr<ITypeLib> lib;
  const HRESULT hr = LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, lib.put());
  if (FAILED(hr)) throw platform::SystemError(L"The control's type library cannot be loaded", hr);
  return lib;
}

TypeInfoDispatch::TypeInfoDispatch(REFIID iid) {
  HRESULT hr = LoadModuleTypeLib()->GetTypeInfoOfGuid(iid, dispatch_.put());
  HREFTYPE vtable_ref = 0;
  if (SUCCEEDED(hr)) hr = dispatch_->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtable_ref);
  if (SUCCEEDED(hr)) hr = dispatch_->GetRefTypeInfo(vtable_ref, vtable_.put());
  if (FAILED(hr)) throw platform::SystemError(L"The control's interface is missing from its type library", hr);
}

HRESULT TypeInfoDispatch::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT TypeInfoDispatch::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  *info = ComPtr<ITypeInfo>(dispatch_).detach();
  return S_OK;
}

HRESULT TypeInfoDispatch::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return dispatch_->GetIDsOfNames(names, count, ids);
}

HRESULT TypeInfoDispatch::Invoke(void* self, DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, EXCEPINFO* exception, UINT* arg_error) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  // A failing member's error object reaches the caller as DISP_E_EXCEPTION
  // with the EXCEPINFO filled from it.
  return vtable_->Invoke(self, id, flags, params, result, exception, arg_error);
}

}  // namespace framework::activex
