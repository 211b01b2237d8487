#pragma once
// One running instance per user session, by name.
#include <string>

namespace platform {

enum class InstanceLock { Acquired, AlreadyRunning, Failed };

// Takes the session-wide lock `name` (compared exactly, with case) for the rest
// of the process's life; it is never released by the program and vanishes when
// the process ends, however it ends.
InstanceLock AcquireInstanceLock(const std::wstring& name);

// Brings the other instance's main window (by class and caption) to the
// foreground and shows it. Does nothing where there is no such window.
void ActivateInstanceWindow(const std::wstring& window_class, const std::wstring& caption);

}  // namespace platform
