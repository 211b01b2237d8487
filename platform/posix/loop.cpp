// The POSIX loop: poll() over the watched descriptors, one-shot timers, queued
// calls, and signals turned into events through a self-pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <map>
#include <vector>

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

}  // namespace

struct EventLoop::Impl {
  struct Watch {
    int fd;
    unsigned events;
    std::function<void(unsigned)> callback;
  };
  struct Timer {
    uint64_t due;
    std::function<void()> callback;
  };

  std::map<posix::WatchId, Watch> watches;
  std::map<posix::WatchId, Timer> timers;
  std::deque<std::function<void()>> posted;
  std::map<int, std::function<void()>> signal_handlers;
  std::vector<bool> quit;  // one flag per running level
  posix::WatchId next_id = 1;

  // Waits at most `timeout_ms` (-1: no limit) and serves what became ready.
  void Serve(int timeout_ms);
  void ServeTimers();
  void ServeSignals();
  void ServePosted();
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

void EventLoop::Post(std::function<void()> fn) { impl_->posted.push_back(std::move(fn)); }

void EventLoop::Impl::Serve(int timeout_ms) {
  if (!posted.empty()) timeout_ms = 0;
  if (!timers.empty()) {
    uint64_t first = UINT64_MAX;
    for (const auto& [id, t] : timers) first = std::min(first, t.due);
    const uint64_t now = NowMs();
    const int until = first <= now ? 0 : static_cast<int>(std::min<uint64_t>(first - now, 0x7FFFFFFF));
    if (timeout_ms < 0 || until < timeout_ms) timeout_ms = until;
  }

  std::vector<pollfd> fds;
  std::vector<posix::WatchId> ids;
  fds.reserve(watches.size() + 1);
  ids.reserve(watches.size());
  if (g_signal_pipe[0] >= 0 && !signal_handlers.empty()) fds.push_back({g_signal_pipe[0], POLLIN, 0});
  const size_t first_watch = fds.size();
  for (const auto& [id, w] : watches) {
    short events = 0;
    if (w.events & posix::kReadable) events |= POLLIN;
    if (w.events & posix::kWritable) events |= POLLOUT;
    if (events == 0) continue;
    fds.push_back({w.fd, events, 0});
    ids.push_back(id);
  }

  const int n = poll(fds.data(), fds.size(), timeout_ms);
  if (n > 0) {
    if (first_watch == 1 && fds[0].revents) ServeSignals();
    for (size_t i = first_watch; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      // An earlier callback may have removed this watch.
      auto it = watches.find(ids[i - first_watch]);
      if (it == watches.end()) continue;
      unsigned ready = 0;
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ready |= posix::kReadable;
      if (fds[i].revents & (POLLOUT | POLLERR)) ready |= posix::kWritable;
      if (fds[i].revents & (POLLHUP | POLLERR)) ready |= posix::kHangup;
      auto callback = it->second.callback;  // the watch may go away inside
      callback(ready);
    }
  }
  ServeTimers();
  ServePosted();
}

void EventLoop::Impl::ServeTimers() {
  const uint64_t now = NowMs();
  std::vector<posix::WatchId> due;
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
  const ssize_t n = read(g_signal_pipe[0], buffer, sizeof buffer);
  for (ssize_t i = 0; i < n; ++i) {
    auto it = signal_handlers.find(buffer[i]);
    if (it != signal_handlers.end()) it->second();
  }
}

void EventLoop::Impl::ServePosted() {
  // Only what was queued before this pass: a call that queues another must
  // not keep the loop from waiting.
  for (size_t n = posted.size(); n > 0 && !posted.empty(); --n) {
    auto fn = std::move(posted.front());
    posted.pop_front();
    fn();
  }
}

namespace posix {

WatchId WatchFd(EventLoop& loop, int fd, unsigned events, std::function<void(unsigned)> callback) {
  auto& impl = loop.impl();
  const WatchId id = impl.next_id++;
  impl.watches[id] = {fd, events, std::move(callback)};
  return id;
}

void SetWatchEvents(EventLoop& loop, WatchId id, unsigned events) {
  auto it = loop.impl().watches.find(id);
  if (it != loop.impl().watches.end()) it->second.events = events;
}

void Unwatch(EventLoop& loop, WatchId id) { loop.impl().watches.erase(id); }

WatchId AddTimer(EventLoop& loop, uint32_t delay_ms, std::function<void()> callback) {
  auto& impl = loop.impl();
  const WatchId id = impl.next_id++;
  impl.timers[id] = {NowMs() + delay_ms, std::move(callback)};
  return id;
}

void CancelTimer(EventLoop& loop, WatchId id) { loop.impl().timers.erase(id); }

void OnSignal(EventLoop& loop, int signo, std::function<void()> callback) {
  if (g_signal_pipe[0] < 0) {
    if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  }
  loop.impl().signal_handlers[signo] = std::move(callback);
  struct sigaction action = {};
  action.sa_handler = OnSignalRaised;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signo, &action, nullptr);
}

}  // namespace posix
}  // namespace platform
