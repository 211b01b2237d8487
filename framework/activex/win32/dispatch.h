#pragma once
// IDispatch of a dual interface, through the type library carried in the
// module: names are looked up there and late-bound calls reach the vtable
// member with the DISPID and access kind asked for.
#include <windows.h>
#include <oleauto.h>

#include "platform/win32/handles.h"

namespace framework::activex {

// The module's own type library, loaded from its file (not from the registry).
platform::win32::ComPtr<ITypeLib> LoadModuleTypeLib();

class TypeInfoDispatch {
 public:
  // The type information of the dual interface `iid`. Throws SystemError when
  // the module's type library lacks it.
  explicit TypeInfoDispatch(REFIID iid);

  HRESULT GetTypeInfoCount(UINT* count);
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info);
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
  // `self` is the object's pointer to the dual interface's vtable.
  HRESULT Invoke(void* self, DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* arg_error);

 private:
  platform::win32::ComPtr<ITypeInfo> dispatch_;  // the dispatch side, handed to callers
  platform::win32::ComPtr<ITypeInfo> vtable_;    // the vtable side, which Invoke needs
};

}  // namespace framework::activex
