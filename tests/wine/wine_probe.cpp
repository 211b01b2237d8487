// A small Windows console helper for the Wine tests: reads what X cannot tell
// reliably, from inside the Windows session.
//
//   wine_probe message TITLE   prints in UTF-8 the text of the message box
//                              titled TITLE (exit code 1 when there is none)
//   wine_probe clipboard       prints in UTF-8 the clipboard's Unicode text,
//                              as it is (exit code 1 when there is none)
//   wine_probe endsession TITLE [closeapp]
//                              ends the session for the main form titled
//                              TITLE as Windows does: WM_QUERYENDSESSION,
//                              then WM_ENDSESSION with its answer; prints
//                              "ends" or "refused" (exit code 1 when there is
//                              no such window). With closeapp both carry
//                              ENDSESSION_CLOSEAPP, as the Restart Manager
//                              sends them to close the program alone.
//   wine_probe read TITLE CLASS [CHARS]
//                              reads the first window of class CLASS inside the
//                              window titled TITLE as tools and screen readers
//                              read an edit control, and a multi-line EDIT of
//                              its own holding the same text the same ways:
//                              one "window.key=value" line each, CR, LF and
//                              backslash written \r, \n and \\ (exit code 1
//                              when there is no such window)
//   wine_probe describe FILE ID [STRING...]
//                              prints in UTF-8 the description that an event
//                              viewer shows for event ID (0x... as reported)
//                              of a source whose message file is FILE, with
//                              the event's strings in place (exit code 1 when
//                              FILE has no such message)
#include <windows.h>
#include <oleacc.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/win32/handles.h"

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

// ---- reading a text window as tools and screen readers do ----

using platform::win32::ComPtr;
using platform::win32::TextOf;
using platform::win32::UniqueBstr;
using platform::win32::UniqueVariant;

std::wstring Escaped(const std::wstring& text) {
  std::wstring out;
  for (const wchar_t c : text) {
    if (c == L'\\') out += L"\\\\";
    else if (c == L'\r') out += L"\\r";
    else if (c == L'\n') out += L"\\n";
    else out += c;
  }
  return out;
}

void Field(const std::wstring& window, const std::wstring& key, const std::wstring& value) {
  Print(window + L"." + key + L"=" + Escaped(value));
}

std::wstring GetText(HWND hwnd, size_t chars) {
  std::wstring text(chars + 1, L'\0');
  text.resize(SendMessageW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
  return text;
}

struct FindClass {
  std::wstring name;
  HWND found = nullptr;
};

BOOL CALLBACK FirstOfClass(HWND hwnd, LPARAM data) {
  auto& search = *reinterpret_cast<FindClass*>(data);
  wchar_t name[256] = {};
  GetClassNameW(hwnd, name, 256);
  if (search.name != name) return TRUE;
  search.found = hwnd;
  return FALSE;
}

// UI Automation's view, through the system's bridge from Active
// Accessibility: the core library's flat client functions, looked up at run
// time (the import libraries lack them).
struct Uia {
  using Node = void*;
  HRESULT(WINAPI* from_handle)(HWND, Node*) = nullptr;
  HRESULT(WINAPI* property)(Node, int, VARIANT*) = nullptr;
  BOOL(WINAPI* release)(Node) = nullptr;
  Uia() {
    if (const HMODULE core = LoadLibraryW(L"uiautomationcore.dll")) {
      from_handle = reinterpret_cast<decltype(from_handle)>(reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeFromHandle")));
      property = reinterpret_cast<decltype(property)>(reinterpret_cast<void*>(GetProcAddress(core, "UiaGetPropertyValue")));
      release = reinterpret_cast<decltype(release)>(reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeRelease")));
    }
  }
};

void ReadUia(const std::wstring& window, HWND hwnd) {
  static const Uia uia;
  Uia::Node node = nullptr;
  if (!uia.from_handle || !uia.property || !uia.release || FAILED(uia.from_handle(hwnd, &node)) || !node)
    return Field(window, L"uia", L"unavailable");
  const struct {
    const wchar_t* key;
    int id;
  } properties[] = {{L"uia.control_type", 30003}, {L"uia.value", 30045}, {L"uia.read_only", 30046}};
  for (const auto& p : properties) {
    UniqueVariant value;
    if (FAILED(uia.property(node, p.id, value.get()))) {
      Field(window, p.key, L"(failed)");
    } else if (V_VT(value.get()) == VT_I4) {
      Field(window, p.key, std::to_wstring(V_I4(value.get())));
    } else if (V_VT(value.get()) == VT_BOOL) {
      Field(window, p.key, V_BOOL(value.get()) ? L"true" : L"false");
    } else if (V_VT(value.get()) == VT_BSTR) {
      Field(window, p.key, std::wstring(TextOf(V_BSTR(value.get()))));
    } else {
      Field(window, p.key, L"(not supported)");
    }
  }
  uia.release(node);
}

void Read(const std::wstring& window, HWND hwnd, size_t small) {
  const size_t length = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
  Field(window, L"length", std::to_wstring(length));
  Field(window, L"text", GetText(hwnd, length));
  if (small) Field(window, L"text_in_" + std::to_wstring(small), GetText(hwnd, small));
  const LRESULT selection = SendMessageW(hwnd, EM_GETSEL, 0, 0);
  Field(window, L"selection", std::to_wstring(LOWORD(selection)) + L"," + std::to_wstring(HIWORD(selection)));

  ComPtr<IAccessible> object;
  if (FAILED(AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(object.put()))) ||
      !object)
    return Field(window, L"accessible", L"none");
  VARIANT self;
  V_VT(&self) = VT_I4;
  V_I4(&self) = CHILDID_SELF;
  UniqueVariant role, state;
  object->get_accRole(self, role.get());
  Field(window, L"role", V_VT(role.get()) == VT_I4 ? std::to_wstring(V_I4(role.get())) : L"?");
  object->get_accState(self, state.get());
  Field(window, L"read_only", V_VT(state.get()) == VT_I4 && (V_I4(state.get()) & STATE_SYSTEM_READONLY) ? L"yes" : L"no");
  UniqueBstr value, name;
  const HRESULT got_value = object->get_accValue(self, value.put());
  Field(window, L"value", SUCCEEDED(got_value) ? std::wstring(TextOf(value.get())) : L"(failed)");
  const HRESULT got_name = object->get_accName(self, name.put());
  Field(window, L"name", SUCCEEDED(got_name) ? std::wstring(TextOf(name.get())) : L"(failed)");
  ReadUia(window, hwnd);
}

int ReadWindow(const std::wstring& title, const std::wstring& class_name, size_t small) {
  const HWND top = FindWindowW(nullptr, title.c_str());
  FindClass search{class_name};
  if (top) EnumChildWindows(top, FirstOfClass, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return 1;
  CoInitialize(nullptr);
  Read(L"window", search.found, small);
  // The same text in a standard edit control: what the system's own answers are.
  const platform::win32::UniqueWindow edit(CreateWindowExW(
      0, L"EDIT", GetText(search.found, SendMessageW(search.found, WM_GETTEXTLENGTH, 0, 0)).c_str(),
      WS_OVERLAPPED | ES_MULTILINE | ES_READONLY | WS_VSCROLL, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr));
  SendMessageW(edit.get(), EM_SETSEL, 0, 0);
  Read(L"edit", edit.get(), 0);
  CoUninitialize();
  return 0;
}

}  // namespace

int EndSession(const std::wstring& title, LPARAM reason) {
  const HWND window = FindWindowW(L"TFormMainQv", title.c_str());
  if (!window) return 1;
  const BOOL ends = SendMessageW(window, WM_QUERYENDSESSION, 0, reason) != 0;
  SendMessageW(window, WM_ENDSESSION, ends, reason);
  Print(ends ? L"ends" : L"refused");
  return 0;
}

// As an event viewer reads a message file: loaded as data, never run, the
// message formatted with the event's strings ("Event Identifiers",
// "FormatMessage"). A %n beyond the strings shows as "<missing>".
int Describe(const std::wstring& file, DWORD id, std::vector<std::wstring> strings) {
  const platform::win32::UniqueModule module(LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!module) return 1;
  strings.resize(std::max<size_t>(strings.size(), 99), L"<missing>");
  std::vector<DWORD_PTR> arguments;
  for (const std::wstring& s : strings) arguments.push_back(reinterpret_cast<DWORD_PTR>(s.c_str()));
  wchar_t* text = nullptr;
  if (!FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                      module.get(), id, 0, reinterpret_cast<wchar_t*>(&text), 0,
                      reinterpret_cast<va_list*>(arguments.data())))
    return 1;
  const platform::win32::UniqueLocal owner(text);
  std::wstring description = text;
  while (!description.empty() && (description.back() == L'\n' || description.back() == L'\r')) description.pop_back();
  Print(description);
  return 0;
}

int main() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv && count == 2 && std::wstring(argv[1]) == L"clipboard") {
    LocalFree(argv);
    return PrintClipboard();
  }
  if (argv && (count == 3 || (count == 4 && std::wstring(argv[3]) == L"closeapp")) &&
      std::wstring(argv[1]) == L"endsession") {
    const std::wstring title = argv[2];
    const LPARAM reason = count == 4 ? ENDSESSION_CLOSEAPP : 0;
    LocalFree(argv);
    return EndSession(title, reason);
  }
  if (argv && (count == 4 || count == 5) && std::wstring(argv[1]) == L"read") {
    const std::wstring title = argv[2], class_name = argv[3];
    const size_t small = count == 5 ? std::wcstoul(argv[4], nullptr, 10) : 0;
    LocalFree(argv);
    return ReadWindow(title, class_name, small);
  }
  if (argv && count >= 4 && std::wstring(argv[1]) == L"describe") {
    const std::wstring file = argv[2];
    const DWORD id = std::wcstoul(argv[3], nullptr, 0);
    const std::vector<std::wstring> strings(argv + 4, argv + count);
    LocalFree(argv);
    return Describe(file, id, strings);
  }
  if (!argv || count != 3 || std::wstring(argv[1]) != L"message") {
    Print(L"usage: wine_probe message TITLE | wine_probe clipboard | wine_probe endsession TITLE [closeapp] | "
          L"wine_probe read TITLE CLASS [CHARS] | wine_probe describe FILE ID [STRING...]");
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
