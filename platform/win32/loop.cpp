// The Win32 loop: the thread's message queue. A hidden message window per loop
// receives socket notifications (WSAAsyncSelect), timers and posted calls, so
// that they are served by whatever loop pumps the queue: ours, a modal form's,
// or a message box's.
#include <map>
#include <memory>

#include "platform/error.h"
#include "platform/posted_calls.h"
#include "platform/win32/handles.h"
#include "platform/win32/loop_win32.h"

namespace platform {
namespace {

constexpr UINT kPostedMessage = WM_APP;
// Each watched socket gets a message number of its own, so that a notification
// still queued for a closed socket never reaches a later one with the same handle.
constexpr UINT kFirstSocketMessage = WM_APP + 16;
constexpr UINT kLastSocketMessage = 0xBFFF;

const wchar_t kLoopWindowClass[] = L"VornalEventLoop";

win32::MessageFilter g_filter = nullptr;
win32::ErrorReporter g_report = nullptr;

}  // namespace

struct EventLoop::Impl {
  struct Watch {
    SOCKET socket;
    // Shared, so that serving an event copies no callback: an event costs no
    // allocation, and the watch may go away inside its own callback.
    std::shared_ptr<std::function<void(long, int)>> callback;
  };

  win32::UniqueWindow window;
  PostedCalls posted;
  std::map<UINT, Watch> watches;
  std::map<SOCKET, UINT> message_of;  // the watches by socket
  UINT next_message = kFirstSocketMessage;
  std::map<EventLoop::TimerId, std::function<void()>> timers;
  EventLoop::TimerId next_timer = 1;
  std::vector<bool> quit;  // one flag per running level

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void Dispatch(MSG& msg);
  void Drain();
  void ServeInputAndPaint();
  void RunPosted();
  void RunTimer(EventLoop::TimerId id);
  UINT AllocateMessage();
};

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {
  const HINSTANCE module = win32::PlatformModule();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Impl::WindowProc;
  wc.hInstance = module;
  wc.lpszClassName = kLoopWindowClass;
  RegisterClassExW(&wc);  // already registered by another thread's loop: fine
  impl_->window.reset(CreateWindowExW(0, kLoopWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module,
                                      nullptr));
  if (!impl_->window) throw SystemError(L"Cannot create the message window: " + ErrorText(GetLastError()));
  SetWindowLongPtrW(impl_->window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
}

EventLoop::~EventLoop() {
  SetWindowLongPtrW(impl_->window.get(), GWLP_USERDATA, 0);
  for (const auto& [message, watch] : impl_->watches) WSAAsyncSelect(watch.socket, impl_->window.get(), 0, 0);
  for (const auto& [id, timer] : impl_->timers) KillTimer(impl_->window.get(), static_cast<UINT_PTR>(id));
}

void EventLoop::Run() {
  impl_->quit.push_back(false);
  MSG msg;
  while (!impl_->quit.back()) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT ends every level: hand it on to the next outer one.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (got == -1) break;
    impl_->Dispatch(msg);
  }
  impl_->quit.pop_back();
}

void EventLoop::Quit() {
  if (impl_->quit.empty()) return;
  impl_->quit.back() = true;
  // Wakes a GetMessage that is waiting, in case Quit came from outside a message.
  PostMessageW(impl_->window.get(), WM_NULL, 0, 0);
}

void EventLoop::ProcessMessages() { impl_->Drain(); }

void EventLoop::WaitAndServe(uint32_t timeout_ms) {
  MsgWaitForMultipleObjectsEx(0, nullptr, timeout_ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  impl_->Drain();
}

void EventLoop::Post(std::function<void()> fn) {
  impl_->posted.Add(std::move(fn));
  PostMessageW(impl_->window.get(), kPostedMessage, 0, 0);
}

EventLoop::TimerId EventLoop::StartTimer(uint32_t delay_ms, std::function<void()> fn) {
  const TimerId id = impl_->next_timer++;
  if (!SetTimer(impl_->window.get(), static_cast<UINT_PTR>(id), delay_ms, nullptr))
    throw SystemError(L"Cannot start a timer: " + ErrorText(GetLastError()));
  impl_->timers[id] = std::move(fn);
  return id;
}

void EventLoop::StopTimer(TimerId id) {
  if (impl_->timers.erase(id)) KillTimer(impl_->window.get(), static_cast<UINT_PTR>(id));
}

void EventLoop::Impl::Dispatch(MSG& msg) {
  if (g_filter && g_filter(msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

// Posted messages come before input and painting, so a call that posts the
// next one (a busy peer's lines) would keep the window frozen: after each
// call, what the user did and what needs painting go first. The call runs
// before, so that a modal loop opened from here finds the next call queued.
void EventLoop::Impl::ServeInputAndPaint() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT | PM_QS_PAINT)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    Dispatch(msg);
  }
}

void EventLoop::Impl::RunPosted() {
  const std::function<void()> fn = posted.Take();
  if (!fn) return;
  fn();
  ServeInputAndPaint();
}

void EventLoop::Impl::RunTimer(EventLoop::TimerId id) {
  KillTimer(window.get(), static_cast<UINT_PTR>(id));  // one-shot
  auto it = timers.find(id);
  if (it == timers.end()) return;
  auto fn = std::move(it->second);
  timers.erase(it);
  fn();
}

void EventLoop::Impl::Drain() {
  // A busy peer keeps the queue full: hand back to the caller (a wait with a
  // deadline) after a while, as one pass of the POSIX loop does.
  constexpr DWORD kMostMs = 50;
  const DWORD start = GetTickCount();
  MSG msg;
  while (GetTickCount() - start < kMostMs && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    Dispatch(msg);
  }
}

UINT EventLoop::Impl::AllocateMessage() {
  const UINT count = kLastSocketMessage - kFirstSocketMessage + 1;
  for (UINT tried = 0; tried < count; ++tried) {
    const UINT message = next_message;
    next_message = message == kLastSocketMessage ? kFirstSocketMessage : message + 1;
    if (!watches.count(message)) return message;
  }
  throw SystemError(L"Too many sockets watched at once");
}

LRESULT CALLBACK EventLoop::Impl::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  // Exceptions never cross the system's code that called us.
  try {
    if (msg == kPostedMessage) {
      self->RunPosted();
      return 0;
    }
    if (msg == WM_TIMER) {
      self->RunTimer(static_cast<EventLoop::TimerId>(wp));
      return 0;
    }
    if (msg >= kFirstSocketMessage && msg <= kLastSocketMessage) {
      auto it = self->watches.find(msg);
      if (it == self->watches.end() || it->second.socket != static_cast<SOCKET>(wp)) return 0;
      const auto callback = it->second.callback;
      (*callback)(WSAGETSELECTEVENT(lp), WSAGETSELECTERROR(lp));
      return 0;
    }
  } catch (const std::exception& e) {
    if (g_report) g_report(e);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

namespace win32 {

void SetLoopHooks(MessageFilter filter, ErrorReporter report) {
  g_filter = filter;
  g_report = report;
}

void WatchSocket(EventLoop& loop, SOCKET s, long events, std::function<void(long, int)> callback) {
  auto& impl = loop.impl();
  UnwatchSocket(loop, s);
  const UINT message = impl.AllocateMessage();
  if (WSAAsyncSelect(s, impl.window.get(), message, events) == SOCKET_ERROR)
    throw SystemError(L"Cannot watch a socket: " + ErrorText(WSAGetLastError()));
  impl.watches[message] = {s, std::make_shared<std::function<void(long, int)>>(std::move(callback))};
  impl.message_of[s] = message;
}

void UnwatchSocket(EventLoop& loop, SOCKET s) {
  auto& impl = loop.impl();
  auto it = impl.message_of.find(s);
  if (it == impl.message_of.end()) return;
  WSAAsyncSelect(s, impl.window.get(), 0, 0);
  impl.watches.erase(it->second);
  impl.message_of.erase(it);
}

void NotifySocket(EventLoop& loop, SOCKET s, long event) {
  auto& impl = loop.impl();
  auto it = impl.message_of.find(s);
  if (it != impl.message_of.end())
    PostMessageW(impl.window.get(), it->second, static_cast<WPARAM>(s), WSAMAKESELECTREPLY(event, 0));
}

}  // namespace win32
}  // namespace platform
