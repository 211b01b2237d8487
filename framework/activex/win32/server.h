#pragma once
// The in-process COM server of an ActiveX control library: the module's count
// of live objects and locks, its one class factory, and the five library
// entry points' work, driven by a descriptor of the control class.
#include <windows.h>
#include <ole2.h>

#include <cstdint>
#include <string>

namespace framework::activex {

// Creates one control object and hands out `iid` of it (the reference is the
// caller's). Counts the object with ObjectCreated/ObjectDestroyed.
using CreateFunction = HRESULT (*)(REFIID iid, void** object);

// The status bits every ActiveX form adds to its control's own: recompose on
// resize, can't link inside, inside-out, activate when visible, set client
// site first.
constexpr DWORD kActiveFormMiscStatus = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                                        OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;

struct ServerDescriptor {
  CLSID clsid;
  GUID libid;
  WORD lib_major, lib_minor;
  LCID lib_lcid;
  const wchar_t* prog_id;
  const wchar_t* description;
  DWORD misc_status;  // the control's own bits; the form's come on top
  const wchar_t* threading_model;
  const wchar_t* verb;  // the primary verb's name
  int toolbox_bitmap;
  const wchar_t* site_lock_key;  // the user's allow list under HKEY_CURRENT_USER (framework/activex/site_lock.h)
  CreateFunction create;

  // The status the control reports and registers.
  DWORD MiscStatus() const { return misc_status | kActiveFormMiscStatus; }
};

// The live objects of the module, for DllCanUnloadNow.
void ObjectCreated();
void ObjectDestroyed();

// The library file that holds this code, its full path.
std::wstring ModulePath();

enum class Scope { Machine, User };

HRESULT GetClassObject(const ServerDescriptor& server, REFCLSID clsid, REFIID iid, void** object);
HRESULT CanUnloadNow();
HRESULT RegisterServer(const ServerDescriptor& server, Scope scope);
HRESULT UnregisterServer(const ServerDescriptor& server, Scope scope);
// "user" in any letter case, the whole text, chooses the current user; any other
// text, or none, the machine. A failed install is undone and still fails.
HRESULT InstallServer(const ServerDescriptor& server, bool install, const wchar_t* command_line);

}  // namespace framework::activex
