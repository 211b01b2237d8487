// Per-user settings in the registry under HKEY_CURRENT_USER.
#include "platform/registry.h"

#include <vector>

#include "platform/error.h"
#include "platform/win32/handles.h"

namespace platform {

struct UserRegistry::Impl {
  REGSAM access;
  win32::UniqueKey key;
};

UserRegistry::UserRegistry(Access access) : impl_(std::make_unique<Impl>()) {
  impl_->access = access == Access::Read ? KEY_READ : KEY_WRITE;
}

UserRegistry::~UserRegistry() = default;

std::wstring UserRegistry::Location() { return L"HKEY_CURRENT_USER"; }

bool UserRegistry::OpenKey(const std::wstring& key, bool can_create) {
  impl_->key.reset();
  HKEY opened = nullptr;
  const LONG rc = can_create ? RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                               impl_->access, nullptr, &opened, nullptr)
                             : RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, impl_->access, &opened);
  if (rc != ERROR_SUCCESS) return false;
  impl_->key.reset(opened);
  return true;
}

std::wstring UserRegistry::ReadString(const std::wstring& name) {
  if (!impl_->key) return {};
  for (DWORD size = 256;;) {
    std::vector<BYTE> data(size + sizeof(wchar_t));
    DWORD type = 0;
    DWORD got = size;
    const LONG rc = RegQueryValueExW(impl_->key.get(), name.c_str(), nullptr, &type, data.data(), &got);
    if (rc == ERROR_MORE_DATA) {
      size = got;
      continue;
    }
    if (rc == ERROR_FILE_NOT_FOUND) return {};
    if (rc != ERROR_SUCCESS) throw SystemError(L"Cannot read registry value '" + name + L"': " + ErrorText(rc));
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw SystemError(L"Invalid data type for '" + name + L"'");
    // Up to the first NUL; the stored text need not be terminated.
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), got / sizeof(wchar_t));
    return text.substr(0, text.find(L'\0'));
  }
}

void UserRegistry::WriteStrings(const std::vector<NamedString>& values) {
  // One value after the other: the registry sets each value on its own, so a
  // failure part-way leaves the values before it stored.
  for (const NamedString& v : values) {
    if (!impl_->key) throw SystemError(L"Failed to set data for '" + v.name + L"': no key open");
    const LONG rc = RegSetValueExW(impl_->key.get(), v.name.c_str(), 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(v.value.c_str()),
                                   static_cast<DWORD>((v.value.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS)
      throw SystemError(L"Failed to set data for '" + v.name + L"': " + ErrorText(rc));
  }
}

}  // namespace platform
