// Per-user settings in the registry under HKEY_CURRENT_USER.
#include "platform/registry.h"

#include <windows.h>

#include <vector>

#include "platform/error.h"

namespace platform {
namespace {

class UniqueKey {
 public:
  UniqueKey() = default;
  ~UniqueKey() { reset(); }
  UniqueKey(const UniqueKey&) = delete;
  UniqueKey& operator=(const UniqueKey&) = delete;
  HKEY get() const { return key_; }
  HKEY* put() {
    reset();
    return &key_;
  }
  void reset() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

std::wstring ErrorText(LONG error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0,
                                 nullptr);
  std::wstring message = n ? std::wstring(text, n) : L"error " + std::to_wstring(error);
  LocalFree(text);
  while (!message.empty() && static_cast<unsigned>(message.back()) <= L' ') message.pop_back();
  return message;
}

}  // namespace

struct UserRegistry::Impl {
  REGSAM access;
  UniqueKey key;
};

UserRegistry::UserRegistry(Access access) : impl_(std::make_unique<Impl>()) {
  impl_->access = access == Access::Read ? KEY_READ : KEY_WRITE;
}

UserRegistry::~UserRegistry() = default;

bool UserRegistry::OpenKey(const std::wstring& key, bool can_create) {
  LONG rc;
  if (can_create) {
    rc = RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, impl_->access,
                         nullptr, impl_->key.put(), nullptr);
  } else {
    rc = RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, impl_->access, impl_->key.put());
  }
  if (rc != ERROR_SUCCESS) impl_->key.reset();
  return rc == ERROR_SUCCESS;
}

std::wstring UserRegistry::ReadString(const std::wstring& name) {
  if (!impl_->key.get()) return {};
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

void UserRegistry::WriteString(const std::wstring& name, const std::wstring& value) {
  if (!impl_->key.get()) throw SystemError(L"Failed to set data for '" + name + L"': no key open");
  const LONG rc = RegSetValueExW(impl_->key.get(), name.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  if (rc != ERROR_SUCCESS) throw SystemError(L"Failed to set data for '" + name + L"': " + ErrorText(rc));
}

}  // namespace platform
