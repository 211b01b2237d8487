// The cost of a line shown in Quorvin's window, with few and with many lines
// held: the memo (framework/forms/win32/memo.cpp) against the system's multi-line
// edit control and its rich edit control, each kept within the memo's budget
// as the memo keeps itself (the oldest lines removed once the text passes
// 32 MiB). Each case fills its window to the number of lines held in one
// go, then appends lines one at a time, serving the window's messages after
// each, as the listener does between socket events.
//
// Usage: memo_bench.exe [--quick]. Prints rows of the benchmark table.
#include <windows.h>
#include <richedit.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "bench/report.h"
#include "framework/forms/memo_lines.h"
#include "platform/win32/handles.h"
#include "framework/forms/win32/memo.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace forms = framework::forms;

std::wstring Line(uint64_t n) {
  std::wstring line = L"M3INSERT|" + std::to_wstring(n) + L"|";
  line.resize(64, L'x');
  return line;
}

void Serve() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// One kind of window under test: how it is filled at once, and how a line is
// appended to it within the budget.
struct Kind {
  const char* name;
  const wchar_t* window_class;
  DWORD style;
  std::function<void(HWND, const std::wstring&)> fill;
  std::function<void(HWND, const std::wstring&)> append;
};

// An edit control as a bounded log: the line added at the end; while the
// text is over the budget, its first line removed.
void AppendToEdit(HWND edit, const std::wstring& line) {
  const LRESULT length = SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0);
  SendMessageW(edit, EM_SETSEL, length, length);
  SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>((line + L"\r\n").c_str()));
  while (static_cast<size_t>(SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0)) * sizeof(wchar_t) >
         forms::MemoLines::kBudgetBytes) {
    const LRESULT second = SendMessageW(edit, EM_LINEINDEX, 1, 0);
    if (second <= 0) break;
    SendMessageW(edit, EM_SETSEL, 0, second);
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
  }
}

// Seconds per line appended with `held` lines in the window; a negative
// value when `limit` passed first.
double CostPerLine(const Kind& kind, HWND parent, uint64_t held, uint64_t batch, double limit) {
  const platform::win32::UniqueWindow window(CreateWindowExW(WS_EX_CLIENTEDGE, kind.window_class, L"",
                                                             WS_CHILD | WS_VISIBLE | WS_VSCROLL | kind.style, 0, 0,
                                                             570, 282, parent, nullptr, nullptr, nullptr));
  if (!window) return -1;
  SendMessageW(window.get(), WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  std::wstring text;
  for (uint64_t n = 0; n < held; ++n) text += Line(n) + L"\r\n";
  kind.fill(window.get(), text);
  Serve();
  const auto start = Clock::now();
  for (uint64_t n = 0; n < batch; ++n) {
    kind.append(window.get(), Line(held + n));
    Serve();
    if (std::chrono::duration<double>(Clock::now() - start).count() > limit) return -1;
  }
  Serve();
  return std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(batch);
}

std::string Micro(double seconds) {
  return seconds < 0 ? std::string("over the time limit") : loadgen::Fixed(seconds * 1e6, 1) + " us";
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const uint64_t small = 1000, big = quick ? 5000 : 20000, batch = quick ? 200 : 500;
  const double limit = quick ? 30 : 120;

  WNDCLASSEXW memo_class{};
  memo_class.cbSize = sizeof memo_class;
  memo_class.lpfnWndProc = forms::win32::MemoProc;
  memo_class.hInstance = GetModuleHandleW(nullptr);
  memo_class.lpszClassName = forms::win32::kMemoClass;
  RegisterClassExW(&memo_class);
  LoadLibraryW(L"riched20.dll");

  const platform::win32::UniqueWindow parent(CreateWindowExW(0, L"STATIC", L"memo bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                                             0, 0, 600, 320, nullptr, nullptr, nullptr, nullptr));
  const auto set_text = [](HWND hwnd, const std::wstring& text) { SetWindowTextW(hwnd, text.c_str()); };
  const Kind kinds[] = {
      {"Quorvin's memo", forms::win32::kMemoClass, 0, set_text,
       [](HWND hwnd, const std::wstring& line) { forms::win32::MemoAppendLine(hwnd, line); }},
      {"system edit control", L"EDIT", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
       [](HWND hwnd, const std::wstring& text) {
         SendMessageW(hwnd, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
         SetWindowTextW(hwnd, text.c_str());
       },
       AppendToEdit},
      {"system rich edit control", RICHEDIT_CLASSW, ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
       [](HWND hwnd, const std::wstring& text) {
         SendMessageW(hwnd, EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
         SetWindowTextW(hwnd, text.c_str());
       },
       AppendToEdit},
  };
  double memo_big = 0;
  for (const Kind& kind : kinds) {
    const double at_small = CostPerLine(kind, parent.get(), small, batch, limit);
    const double at_big = CostPerLine(kind, parent.get(), big, batch, limit);
    if (!memo_big) memo_big = at_big;
    const bool measured = at_small > 0 && at_big > 0;
    const double ratio = measured ? at_big / at_small : 0;
    loadgen::PrintRow("Memo line cost (Wine)",
                      std::string(kind.name) + ": one line with " + std::to_string(big) + " held vs " +
                          std::to_string(small) + " held",
                      Micro(at_big), Micro(at_small), measured ? loadgen::Ratio(ratio) : "-", "flat (<= 1.25x)",
                      measured && ratio <= 1.25);
    if (kind.window_class != forms::win32::kMemoClass)
      loadgen::PrintRow("Memo line cost (Wine)",
                        std::string(kind.name) + " vs Quorvin's memo, " + std::to_string(big) + " held",
                        Micro(at_big), Micro(memo_big), at_big > 0 ? loadgen::Ratio(at_big / memo_big) : "-", "", false);
  }
  return 0;
}
