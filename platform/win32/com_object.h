#pragma once
// The IUnknown of our small COM objects, written once. Each object stays one
// struct with its own QueryInterface table, as Wine writes its objects:
//
//   STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
//     if (!object) return E_POINTER;
//     IUnknown* found = nullptr;
//     if (iid == IID_IUnknown || iid == IID_IFoo) found = static_cast<IFoo*>(this);
//     return HandOut(found, object);
//   }
//   STDMETHODIMP_(ULONG) AddRef() override { return refs_.Add(); }
//   STDMETHODIMP_(ULONG) Release() override { return refs_.Release(this); }
//
// A new object holds one reference, its creator's, which `new` hands over.
#include <windows.h>
#include <unknwn.h>

namespace platform::win32 {

class RefCount {
 public:
  ULONG Add() { return static_cast<ULONG>(InterlockedIncrement(&count_)); }
  // Gives one reference back and deletes `object` with the last. Code that
  // the destructor calls (a host's event handler) may take and give back a
  // reference meanwhile without deleting it a second time.
  template <typename Object>
  ULONG Release(Object* object) {
    const LONG left = InterlockedDecrement(&count_);
    if (left == 0) {
      count_ = 1;
      delete object;
    }
    return static_cast<ULONG>(left);
  }

 private:
  LONG count_ = 1;
};

// The end of every QueryInterface: `found`, the object's interface for the
// IID asked (null when it has none), handed out with a reference of its own.
inline HRESULT HandOut(IUnknown* found, void** object) {
  *object = found;
  if (!found) return E_NOINTERFACE;
  found->AddRef();
  return S_OK;
}

}  // namespace platform::win32
