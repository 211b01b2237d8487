#pragma once
// The one event loop of a UI thread: window messages on Windows, epoll on
// descriptors elsewhere. Sockets, timers, windows and the terminal all deliver
// their events through it, on the thread that owns it. Levels nest: a modal
// dialog or message box runs an inner Run() while the outer one waits.
//
// Each pass serves a bounded amount: whoever has more to do (a busy peer)
// queues the rest with Post, so that signals, the window and other peers get
// their turn in between.
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class EventLoop {
 public:
  using TimerId = uint64_t;

  // The calling thread's loop, created on first use.
  static EventLoop& Current();

  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  ~EventLoop();

  // Serves events until Quit() ends this level.
  void Run();
  // Ends the innermost Run().
  void Quit();
  // Serves whatever is pending, without waiting.
  void ProcessMessages();
  // Waits until at least one event arrives or `timeout_ms` pass, then serves
  // what is pending. Never spins.
  void WaitAndServe(uint32_t timeout_ms);
  // Queues `fn` to run from the loop, on its thread, after what is pending
  // now. The one call that other threads may make, while the loop lives: it
  // wakes a loop that waits.
  void Post(std::function<void()> fn);

  // Runs `fn` once from the loop after `delay_ms`; StopTimer before then
  // cancels it.
  TimerId StartTimer(uint32_t delay_ms, std::function<void()> fn);
  void StopTimer(TimerId id);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  EventLoop();
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
