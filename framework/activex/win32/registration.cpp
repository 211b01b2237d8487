// Registration of the control class and its type library, machine-wide under
// HKEY_CLASSES_ROOT or for the current user under HKCU\Software\Classes.
#include "framework/activex/win32/server.h"

#include <optional>
#include <string>

#include "framework/activex/win32/error.h"
#include "platform/win32/handles.h"

// In oleaut32 but missing from the mingw-w64 headers.
extern "C" {
HRESULT WINAPI RegisterTypeLibForUser(ITypeLib* lib, OLECHAR* full_path, OLECHAR* help_dir);
HRESULT WINAPI UnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND kind);
}

namespace framework::activex {

using platform::win32::ComPtr;
using platform::win32::UniqueKey;
namespace {

std::wstring GuidText(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);  // braced, upper case
  return text;
}

constexpr const wchar_t* kUserClasses = L"Software\\Classes";  // under HKEY_CURRENT_USER

// The root the keys go under; closed when the registration ends.
class ClassesRoot {
 public:
  explicit ClassesRoot(Scope scope) {
    if (scope == Scope::Machine) {
      root_ = HKEY_CLASSES_ROOT;
      return;
    }
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kUserClasses, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        user_classes_.put(), nullptr) == ERROR_SUCCESS)
      root_ = user_classes_.get();
  }
  HKEY get() const { return root_; }

 private:
  UniqueKey user_classes_;
  HKEY root_ = nullptr;
};

// Creates `path` and sets its default value (or none when `data` is null).
bool SetKey(HKEY root, const std::wstring& path, const wchar_t* data, const wchar_t* value_name = nullptr) {
  UniqueKey key;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
    return false;
  if (!data) return true;
  const DWORD bytes = static_cast<DWORD>((wcslen(data) + 1) * sizeof(wchar_t));
  return RegSetValueExW(key.get(), value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), bytes) ==
         ERROR_SUCCESS;
}

bool DeleteTree(HKEY root, const std::wstring& path) {
  const LSTATUS status = RegDeleteTreeW(root, path.c_str());
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status != ERROR_SUCCESS) return false;
  // RegDeleteTree empties the key; remove the key itself too.
  const LSTATUS removed = RegDeleteKeyW(root, path.c_str());
  return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
}

// A path with a blank is registered in its 8.3 form, which older hosts need to
// load the library; the full path stays when the volume keeps no short names.
std::wstring ServerPath(const std::wstring& path) {
  if (path.find(L' ') == std::wstring::npos) return path;
  std::wstring short_path(path.size() + 1, L'\0');
  DWORD n = GetShortPathNameW(path.c_str(), short_path.data(), static_cast<DWORD>(short_path.size()));
  if (n == 0 || n >= short_path.size()) return path;
  short_path.resize(n);
  return short_path;
}

// The type library carried in the library file at `path`; null when it cannot be read.
ComPtr<ITypeLib> ModuleTypeLib(const std::wstring& path) {
  ComPtr<ITypeLib> lib;
  if (path.empty() || FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, lib.put()))) return {};
  return lib;
}

std::optional<SYSKIND> SystemKind(ITypeLib* lib) {
  TLIBATTR* attr = nullptr;
  if (FAILED(lib->GetLibAttr(&attr))) return std::nullopt;
  const SYSKIND kind = attr->syskind;
  lib->ReleaseTLibAttr(attr);
  return kind;
}

// On 64-bit Windows, 32-bit and 64-bit processes see their own copies of
// CLSID (and Interface) under the classes root, but one shared copy of the
// other keys, among them the programmatic id's ("Registry Keys Affected by
// WOW64", learn.microsoft.com/windows/win32/winprog64/shared-registry-keys).
// True when the other view still holds `path` under the classes root of
// `scope`: the library's other build stays registered and needs the shared
// keys. The path is opened with the view flag from the predefined key, where
// the access to the other view starts ("Accessing an Alternate Registry
// View"). 32-bit Windows ignores the flag ("Registry Key Security and Access
// Rights"): the other view is this one.
bool KeyInOtherView(Scope scope, const std::wstring& path) {
  const REGSAM other_view = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  const std::wstring full = scope == Scope::Machine ? path : std::wstring(kUserClasses) + L"\\" + path;
  UniqueKey key;
  return RegOpenKeyExW(scope == Scope::Machine ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER, full.c_str(), 0,
                       KEY_READ | other_view, key.put()) == ERROR_SUCCESS;
}

HRESULT Register(const ServerDescriptor& server, Scope scope) {
  const std::wstring path = ModulePath();
  ClassesRoot root(scope);
  if (path.empty() || !root.get()) return E_FAIL;

  const std::wstring k = L"CLSID\\" + GuidText(server.clsid);
  const std::wstring clsid = GuidText(server.clsid);
  const std::wstring version = std::to_wstring(server.lib_major) + L"." + std::to_wstring(server.lib_minor);
  const std::wstring misc = std::to_wstring(server.MiscStatus());
  const std::wstring bitmap = path + L"," + std::to_wstring(server.toolbox_bitmap);
  const std::wstring verb = std::wstring(server.verb) + L",0,2";
  const std::wstring inproc = ServerPath(path);
  const std::wstring prog_id = server.prog_id;

  const bool keys = SetKey(root.get(), k, server.description) &&
                    SetKey(root.get(), k + L"\\InprocServer32", inproc.c_str()) &&
                    SetKey(root.get(), k + L"\\InprocServer32", server.threading_model, L"ThreadingModel") &&
                    SetKey(root.get(), k + L"\\ProgID", server.prog_id) &&
                    SetKey(root.get(), prog_id, server.description) &&
                    SetKey(root.get(), prog_id + L"\\Clsid", clsid.c_str()) &&
                    SetKey(root.get(), k + L"\\Version", version.c_str()) &&
                    SetKey(root.get(), k + L"\\TypeLib", GuidText(server.libid).c_str()) &&
                    SetKey(root.get(), k + L"\\MiscStatus", L"0") &&
                    SetKey(root.get(), k + L"\\MiscStatus\\1", misc.c_str()) &&
                    SetKey(root.get(), k + L"\\ToolboxBitmap32", bitmap.c_str()) &&
                    SetKey(root.get(), k + L"\\Control", nullptr) &&
                    SetKey(root.get(), k + L"\\Verb", nullptr) &&
                    SetKey(root.get(), k + L"\\Verb\\0", verb.c_str());
  if (!keys) return E_FAIL;

  const ComPtr<ITypeLib> lib = ModuleTypeLib(path);
  if (!lib) return E_FAIL;
  std::wstring lib_path = path;
  const HRESULT hr = scope == Scope::User ? RegisterTypeLibForUser(lib.get(), lib_path.data(), nullptr)
                                          : RegisterTypeLib(lib.get(), lib_path.data(), nullptr);
  return SUCCEEDED(hr) ? S_OK : E_FAIL;
}

HRESULT Unregister(const ServerDescriptor& server, Scope scope) {
  ClassesRoot root(scope);
  // The type library is registered under its own system kind (win32 or
  // win64), which only the library itself tells.
  const ComPtr<ITypeLib> lib = ModuleTypeLib(ModulePath());
  const std::optional<SYSKIND> kind = lib ? SystemKind(lib.get()) : std::nullopt;
  if (!root.get() || !kind) return E_FAIL;
  const std::wstring k = L"CLSID\\" + GuidText(server.clsid);
  bool ok = DeleteTree(root.get(), k);
  if (!KeyInOtherView(scope, k)) ok = DeleteTree(root.get(), server.prog_id) && ok;

  const HRESULT hr =
      scope == Scope::User
          ? UnRegisterTypeLibForUser(server.libid, server.lib_major, server.lib_minor, server.lib_lcid, *kind)
          : UnRegisterTypeLib(server.libid, server.lib_major, server.lib_minor, server.lib_lcid, *kind);
  // A type library that was never registered is already unregistered.
  ok = ok && (SUCCEEDED(hr) || hr == TYPE_E_REGISTRYACCESS);
  return ok ? S_OK : E_FAIL;
}

}  // namespace

// Building the keys' texts may run out of memory: that fails the step like any
// other failure, and no exception leaves the library's entry points.
HRESULT RegisterServer(const ServerDescriptor& server, Scope scope) {
  return SUCCEEDED(Contained([&] { return Register(server, scope); })) ? S_OK : E_FAIL;
}

HRESULT UnregisterServer(const ServerDescriptor& server, Scope scope) {
  return SUCCEEDED(Contained([&] { return Unregister(server, scope); })) ? S_OK : E_FAIL;
}

}  // namespace framework::activex
