#pragma once
// The one event loop of a UI thread: window messages on Windows, poll() on
// descriptors elsewhere. Sockets, timers, windows and the terminal all deliver
// their events through it, on the thread that owns it. Levels nest: a modal
// dialog or message box runs an inner Run() while the outer one waits.
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class EventLoop {
 public:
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
  // Queues `fn` to run from the loop, on its thread.
  void Post(std::function<void()> fn);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  EventLoop();
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
