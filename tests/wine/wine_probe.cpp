// A small Windows console helper for the Wine tests: reads what X cannot tell
// reliably, from inside the Windows session.
//
//   wine_probe message TITLE   prints in UTF-8 the text of the message box
//                              titled TITLE (exit code 1 when there is none)
//   wine_probe clipboard       prints in UTF-8 the clipboard's Unicode text,
//                              as it is (exit code 1 when there is none)
//   wine_probe endsession TITLE
//                              ends the session for the main form titled
//                              TITLE as Windows does: WM_QUERYENDSESSION,
//                              then WM_ENDSESSION with its answer; prints
//                              "ends" or "refused" (exit code 1 when there is
//                              no such window)
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace {

std::wstring TextOf(HWND hwnd) {
  std::wstring text(GetWindowTextLengthW(hwnd) + 1, L'\0');
  text.resize(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size())));
  return text;
}

void Write(const std::wstring& text) {
  const std::string bytes = platform::ToUtf8(text);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void Print(const std::wstring& line) { Write(line + L"\n"); }

int PrintClipboard() {
  if (!OpenClipboard(nullptr)) return 1;
  struct Closer {
    ~Closer() { CloseClipboard(); }
  } closer;
  const HANDLE data = GetClipboardData(CF_UNICODETEXT);
  const auto* text = data ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
  if (!text) return 1;
  Write(text);
  GlobalUnlock(data);
  return 0;
}

struct Search {
  std::wstring title;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTitled(HWND hwnd, LPARAM data) {
  auto& search = *reinterpret_cast<Search*>(data);
  if (TextOf(hwnd) == search.title) search.found.push_back(hwnd);
  return TRUE;
}

// A message box shows its text in the static control with this id.
constexpr int kMessageTextId = 0xFFFF;

}  // namespace

int EndSession(const std::wstring& title) {
  const HWND window = FindWindowW(L"TFormMainQv", title.c_str());
  if (!window) return 1;
  const BOOL ends = SendMessageW(window, WM_QUERYENDSESSION, 0, 0) != 0;
  SendMessageW(window, WM_ENDSESSION, ends, 0);
  Print(ends ? L"ends" : L"refused");
  return 0;
}

int main() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv && count == 2 && std::wstring(argv[1]) == L"clipboard") {
    LocalFree(argv);
    return PrintClipboard();
  }
  if (argv && count == 3 && std::wstring(argv[1]) == L"endsession") {
    const std::wstring title = argv[2];
    LocalFree(argv);
    return EndSession(title);
  }
  if (!argv || count != 3 || std::wstring(argv[1]) != L"message") {
    Print(L"usage: wine_probe message TITLE | wine_probe clipboard | wine_probe endsession TITLE");
    return 2;
  }
  Search search{argv[2], {}};
  LocalFree(argv);
  EnumWindows(CollectTitled, reinterpret_cast<LPARAM>(&search));
  for (HWND window : search.found) {
    if (HWND text = GetDlgItem(window, kMessageTextId)) {
      Print(TextOf(text));
      return 0;
    }
  }
  return 1;
}
