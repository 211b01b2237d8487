// The POSIX loop: epoll over the watched descriptors, so that a pass costs
// what is ready and not what is open; one-shot timers; queued calls, which
// other threads may add through an eventfd; signals turned into events through
// a self-pipe and served first.
#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/error.h"
#include "platform/posted_calls.h"
#include "platform/posix/fd.h"
#include "platform/posix/loop_posix.h"

namespace platform {
namespace {

int g_signal_pipe[2] = {-1, -1};

void OnSignalRaised(int signo) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  [[maybe_unused]] ssize_t n = write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

uint64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Tokens of the loop's own descriptors in epoll; watches count up from 1.
constexpr uint64_t kSignalToken = UINT64_MAX;
constexpr uint64_t kWakeToken = UINT64_MAX - 1;
// Events taken from the kernel per pass; the rest wait for the next one.
constexpr int kMaxEvents = 256;

uint32_t EpollEvents(unsigned events) {
  uint32_t mask = 0;
  if (events & posix::kReadable) mask |= EPOLLIN | EPOLLRDHUP;
  if (events & posix::kWritable) mask |= EPOLLOUT;
  if (events & posix::kOneShot) mask |= EPOLLONESHOT;
  return mask;
}

}  // namespace

struct EventLoop::Impl {
  struct Watch {
    int fd;
    unsigned events;
    // Shared, so that serving an event copies no callback: an event costs no
    // allocation, and the watch may go away inside its own callback.
    std::shared_ptr<std::function<void(unsigned)>> callback;
    // epoll refuses regular files and the like; poll() calls them always
    // ready, and so does the loop.
    bool always_ready = false;
  };
  struct Timer {
    uint64_t due;
    std::function<void()> callback;
  };

  posix::UniqueFd epoll{epoll_create1(EPOLL_CLOEXEC)};
  posix::UniqueFd wake{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  const std::thread::id owner = std::this_thread::get_id();

  std::unordered_map<posix::WatchId, Watch> watches;
  std::unordered_map<int, posix::WatchId> watch_of_fd;
  size_t always_ready = 0;  // watches among them that are always ready
  // Reported and not served yet: a callback that throws leaves the others
  // here for the next pass (a one-shot report is never repeated).
  std::vector<epoll_event> ready;
  size_t next_ready = 0;
  std::map<EventLoop::TimerId, Timer> timers;
  PostedCalls posted;
  std::map<int, std::function<void()>> signal_handlers;
  bool signals_watched = false;
  std::vector<bool> quit;  // one flag per running level
  uint64_t next_id = 1;

  Impl() {
    if (!epoll || !wake) throw SystemError(L"Cannot create the event loop: " + ErrorText(errno));
    epoll_event e = {};
    e.events = EPOLLIN;
    e.data.u64 = kWakeToken;
    epoll_ctl(epoll.get(), EPOLL_CTL_ADD, wake.get(), &e);
  }

  // Waits at most `timeout_ms` (-1: no limit) and serves what became ready.
  void Serve(int timeout_ms);
  void ServeReady();
  void ServeAlwaysReady();
  void ServeTimers();
  void ServeSignals();
  void ServePosted();
  void Control(int op, posix::WatchId id, Watch& w);
};

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {
  // A peer that resets must not kill the process on the next write.
  signal(SIGPIPE, SIG_IGN);
  // Nor must a write past the file size limit: it fails like a full disk.
  signal(SIGXFSZ, SIG_IGN);
}

EventLoop::~EventLoop() = default;

void EventLoop::Run() {
  impl_->quit.push_back(false);
  while (!impl_->quit.back()) impl_->Serve(-1);
  impl_->quit.pop_back();
}

void EventLoop::Quit() {
  if (!impl_->quit.empty()) impl_->quit.back() = true;
}

void EventLoop::ProcessMessages() { impl_->Serve(0); }

void EventLoop::WaitAndServe(uint32_t timeout_ms) {
  impl_->Serve(timeout_ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(timeout_ms));
}

void EventLoop::Post(std::function<void()> fn) {
  impl_->posted.Add(std::move(fn));
  if (std::this_thread::get_id() != impl_->owner) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(impl_->wake.get(), &one, sizeof one);
  }
}

EventLoop::TimerId EventLoop::StartTimer(uint32_t delay_ms, std::function<void()> fn) {
  const TimerId id = impl_->next_id++;
  impl_->timers[id] = {NowMs() + delay_ms, std::move(fn)};
  return id;
}

void EventLoop::StopTimer(TimerId id) { impl_->timers.erase(id); }

void EventLoop::Impl::Serve(int timeout_ms) {
  if (next_ready < ready.size()) {
    // Left by a callback that threw: serve them before waiting again.
    ServeReady();
    ServeTimers();
    ServePosted();
    return;
  }
  if (always_ready > 0 || posted.Count() > 0) timeout_ms = 0;
  if (!timers.empty()) {
    uint64_t first = UINT64_MAX;
    for (const auto& [id, t] : timers) first = std::min(first, t.due);
    const uint64_t now = NowMs();
    const int until = first <= now ? 0 : static_cast<int>(std::min<uint64_t>(first - now, 0x7FFFFFFF));
    if (timeout_ms < 0 || until < timeout_ms) timeout_ms = until;
  }

  epoll_event events[kMaxEvents];
  const int n = epoll_wait(epoll.get(), events, kMaxEvents, timeout_ms);
  ready.assign(events, events + std::max(n, 0));
  next_ready = 0;
  // Signals first: a SIGTERM must not wait behind a pass of busy peers.
  for (const epoll_event& e : ready)
    if (e.data.u64 == kSignalToken) ServeSignals();
  ServeReady();
  ServeAlwaysReady();
  ServeTimers();
  ServePosted();
}

void EventLoop::Impl::ServeReady() {
  while (next_ready < ready.size()) {
    const epoll_event e = ready[next_ready++];
    if (e.data.u64 == kSignalToken) continue;
    if (e.data.u64 == kWakeToken) {
      uint64_t count;
      [[maybe_unused]] ssize_t n = read(wake.get(), &count, sizeof count);
      continue;
    }
    // An earlier callback may have removed this watch.
    auto it = watches.find(e.data.u64);
    if (it == watches.end()) continue;
    unsigned flags = 0;
    if (e.events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) flags |= posix::kReadable;
    if (e.events & (EPOLLOUT | EPOLLERR)) flags |= posix::kWritable;
    if (e.events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) flags |= posix::kHangup;
    if (it->second.events & posix::kOneShot) it->second.events = 0;  // the kernel disarmed it too
    const auto callback = it->second.callback;
    (*callback)(flags);
  }
}

void EventLoop::Impl::ServeAlwaysReady() {
  if (always_ready == 0) return;
  std::vector<posix::WatchId> ids;
  for (const auto& [id, w] : watches)
    if (w.always_ready && (w.events & (posix::kReadable | posix::kWritable))) ids.push_back(id);
  for (posix::WatchId id : ids) {
    auto it = watches.find(id);
    if (it == watches.end()) continue;
    const unsigned flags = it->second.events & (posix::kReadable | posix::kWritable);
    if (it->second.events & posix::kOneShot) it->second.events = 0;
    const auto callback = it->second.callback;
    (*callback)(flags);
  }
}

void EventLoop::Impl::ServeTimers() {
  const uint64_t now = NowMs();
  std::vector<EventLoop::TimerId> due;
  for (const auto& [id, t] : timers)
    if (t.due <= now) due.push_back(id);
  for (auto id : due) {
    auto it = timers.find(id);
    if (it == timers.end()) continue;
    auto callback = std::move(it->second.callback);
    timers.erase(it);
    callback();
  }
}

void EventLoop::Impl::ServeSignals() {
  unsigned char buffer[64];
  for (ssize_t n; (n = read(g_signal_pipe[0], buffer, sizeof buffer)) > 0;) {
    for (ssize_t i = 0; i < n; ++i) {
      auto it = signal_handlers.find(buffer[i]);
      if (it != signal_handlers.end()) it->second();
    }
  }
}

void EventLoop::Impl::ServePosted() {
  // Only what was queued before this pass: a call that queues another must
  // not keep the loop from waiting.
  for (size_t n = posted.Count(); n > 0; --n) {
    const std::function<void()> fn = posted.Take();
    if (!fn) return;
    fn();
  }
}

void EventLoop::Impl::Control(int op, posix::WatchId id, Watch& w) {
  if (w.always_ready) return;
  epoll_event e = {};
  e.events = EpollEvents(w.events);
  e.data.u64 = id;
  if (epoll_ctl(epoll.get(), op, w.fd, &e) == 0) return;
  if (op == EPOLL_CTL_ADD && errno == EEXIST) {
    // A descriptor closed without Unwatch left its number behind.
    epoll_ctl(epoll.get(), EPOLL_CTL_MOD, w.fd, &e);
  } else if (op == EPOLL_CTL_ADD && errno == EPERM) {
    w.always_ready = true;
    ++always_ready;
  }
}

namespace posix {

WatchId WatchFd(EventLoop& loop, int fd, unsigned events, std::function<void(unsigned)> callback) {
  auto& impl = loop.impl();
  const WatchId id = impl.next_id++;
  EventLoop::Impl::Watch& w = impl.watches[id] = {
      fd, events, std::make_shared<std::function<void(unsigned)>>(std::move(callback))};
  impl.watch_of_fd[fd] = id;
  impl.Control(EPOLL_CTL_ADD, id, w);
  return id;
}

void SetWatchEvents(EventLoop& loop, WatchId id, unsigned events) {
  auto& impl = loop.impl();
  auto it = impl.watches.find(id);
  if (it == impl.watches.end()) return;
  it->second.events = events;
  impl.Control(EPOLL_CTL_MOD, id, it->second);
}

void Unwatch(EventLoop& loop, WatchId id) {
  auto& impl = loop.impl();
  auto it = impl.watches.find(id);
  if (it == impl.watches.end()) return;
  const int fd = it->second.fd;
  if (it->second.always_ready) --impl.always_ready;
  // Only the descriptor's latest watch owns its registration.
  auto owner = impl.watch_of_fd.find(fd);
  if (owner != impl.watch_of_fd.end() && owner->second == id) {
    if (!it->second.always_ready) epoll_ctl(impl.epoll.get(), EPOLL_CTL_DEL, fd, nullptr);
    impl.watch_of_fd.erase(owner);
  }
  impl.watches.erase(it);
}

void OnSignal(EventLoop& loop, int signo, std::function<void()> callback) {
  auto& impl = loop.impl();
  if (g_signal_pipe[0] < 0) {
    if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  }
  if (!impl.signals_watched) {
    epoll_event e = {};
    e.events = EPOLLIN;
    e.data.u64 = kSignalToken;
    impl.signals_watched = epoll_ctl(impl.epoll.get(), EPOLL_CTL_ADD, g_signal_pipe[0], &e) == 0;
  }
  impl.signal_handlers[signo] = std::move(callback);
  struct sigaction action = {};
  action.sa_handler = OnSignalRaised;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signo, &action, nullptr);
}

}  // namespace posix
}  // namespace platform
