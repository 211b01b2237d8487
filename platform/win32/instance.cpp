#include <windows.h>

#include "platform/instance.h"

namespace platform {

InstanceLock AcquireInstanceLock(const std::wstring& name) {
  // Deliberately never closed: the lock must live exactly as long as the
  // process, and the system closes the handle when the process ends.
  static HANDLE instance_mutex = nullptr;
  instance_mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!instance_mutex) return InstanceLock::Failed;
  return GetLastError() == ERROR_ALREADY_EXISTS ? InstanceLock::AlreadyRunning : InstanceLock::Acquired;
}

void ActivateInstanceWindow(const std::wstring& window_class, const std::wstring& caption) {
  HWND window = FindWindowW(window_class.c_str(), caption.c_str());
  if (!window) return;
  SetForegroundWindow(window);
  ShowWindow(window, SW_SHOW);
}

}  // namespace platform
