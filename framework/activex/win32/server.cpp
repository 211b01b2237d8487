/*
 * Implements the work behind the COM library entry points for one control class. Three counters
 * (live objects, server locks and factory references) must all be zero before CanUnloadNow returns
 * S_OK. GetClassObject binds the single static factory to the descriptor before handing it out,
 * and CreateInstance then passes the request to the descriptor's create function. InstallServer
 * chooses the registration scope from the command line.
 */
#include "framework/activex/win32/server.h"

#include <atomic>

#include "platform/win32/com_object.h"
#include "platform/win32/handles.h"

namespace framework::activex {
namespace {

std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};
std::atomic<long> g_factory_refs{0};

// The module's one class factory. It lives as long as the module; its
// references only count towards DllCanUnloadNow.
class ClassFactory final : public IClassFactory {
 public:
  // The factory stores only a pointer, so the descriptor must outlive every use of the factory.
  // Each GetClassObject call rebinds it.
  void Bind(const ServerDescriptor& server) { server_ = &server; }

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    IUnknown* found = nullptr;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) found = static_cast<IClassFactory*>(this);
    return platform::win32::HandOut(found, object);
  }
  // These counts are only for unloading. Release never deletes the static factory.
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++g_factory_refs); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--g_factory_refs); }

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return server_->create(iid, object);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    // An unlock when the count is already zero is ignored, so the count never goes below zero.
    if (lock)
      ++g_locks;
    else if (g_locks > 0)
      --g_locks;
    return S_OK;
  }

 private:
  const ServerDescriptor* server_ = nullptr;
};

ClassFactory g_factory;

}  // namespace

void ObjectCreated() { ++g_objects; }
void ObjectDestroyed() { --g_objects; }

std::wstring ModulePath() { return platform::win32::ModuleFileName(platform::win32::PlatformModule()); }

HRESULT GetClassObject(const ServerDescriptor& server, REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Only the descriptor's single CLSID is served.
  if (clsid != server.clsid) return CLASS_E_CLASSNOTAVAILABLE;
  g_factory.Bind(server);
  return g_factory.QueryInterface(iid, object);
}

HRESULT CanUnloadNow() {
  return g_objects == 0 && g_locks == 0 && g_factory_refs == 0 ? S_OK : S_FALSE;
}

HRESULT InstallServer(const ServerDescriptor& server, bool install, const wchar_t* command_line) {
  const Scope scope =
      command_line && CompareStringOrdinal(command_line, -1, L"user", -1, TRUE) == CSTR_EQUAL ? Scope::User
                                                                                             : Scope::Machine;
  if (!install) return UnregisterServer(server, scope);
  // A failed registration is rolled back with UnregisterServer. The rollback's own result is
  // discarded and E_FAIL is returned.
  if (SUCCEEDED(RegisterServer(server, scope))) return S_OK;
  UnregisterServer(server, scope);
  return E_FAIL;
}

}  // namespace framework::activex
