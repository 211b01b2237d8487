#pragma once
// What the POSIX implementations of sockets, timers and the terminal need of the
// loop: descriptor readiness, timers and signals, each with a callback run on the
// loop's thread. A callback may add or remove watches, its own included.
#include <cstdint>
#include <functional>

#include "platform/loop.h"

namespace platform::posix {

enum Ready : unsigned { kReadable = 1, kWritable = 2, kHangup = 4 };
using WatchId = uint64_t;

WatchId WatchFd(EventLoop& loop, int fd, unsigned events, std::function<void(unsigned ready)> callback);
void SetWatchEvents(EventLoop& loop, WatchId id, unsigned events);
void Unwatch(EventLoop& loop, WatchId id);

WatchId AddTimer(EventLoop& loop, uint32_t delay_ms, std::function<void()> callback);  // one-shot
void CancelTimer(EventLoop& loop, WatchId id);

// Runs `callback` from the loop when the process receives `signo`.
void OnSignal(EventLoop& loop, int signo, std::function<void()> callback);

}  // namespace platform::posix
