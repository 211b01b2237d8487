// The process entry of the Windows programs. A plain main serves both the GUI
// programs (linked with -mwindows) and the console ones.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/entry.h"
#include "platform/error.h"
#include "platform/text.h"
#include "platform/win32/handles.h"

namespace {

void ReportStartupError(const std::wstring& message) {
  // A console program reports on its error stream rather than wait for a
  // click that may never come.
  if (platform::IsConsoleProgram()) {
    std::fputs((platform::ToSystemText(message) + "\n").c_str(), stderr);
    return;
  }
  MessageBoxW(nullptr, message.c_str(), L"Application Error", MB_ICONERROR | MB_OK);
}

}  // namespace

namespace platform {

std::vector<std::wstring> ProgramArguments() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  const win32::UniqueLocal owner(argv);
  std::vector<std::wstring> arguments;
  for (int i = 1; argv && i < count; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

bool IsConsoleProgram() {
  auto* base = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

}  // namespace platform

int main() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  // The window thread is a single-threaded apartment: the memo hands its
  // accessible object to screen readers in other processes through COM's
  // marshalling (LresultFromObject, CoMarshalInterface).
  const HRESULT ole = OleInitialize(nullptr);
  struct OleUninitializer {
    bool joined;
    ~OleUninitializer() {
      if (joined) OleUninitialize();
    }
  } ole_uninitializer{SUCCEEDED(ole)};
  try {
    return ProgramMain();
  } catch (const std::exception& e) {
    ReportStartupError(platform::MessageOf(e));
    return 1;
  }
}
