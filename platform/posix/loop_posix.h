#pragma once
// What the POSIX implementations of sockets and the terminal need of the loop:
// descriptor readiness and signals, each with a callback run on the loop's
// thread. A callback may add or remove watches, its own included.
#include <cstdint>
#include <functional>

#include "platform/loop.h"

namespace platform::posix {

enum Ready : unsigned { kReadable = 1, kWritable = 2, kHangup = 4 };
// Asked with WatchFd or SetWatchEvents: report once, then nothing until
// SetWatchEvents asks again (a socket re-asks after each read, so that a
// connection it leaves unread costs nothing).
constexpr unsigned kOneShot = 8;
using WatchId = uint64_t;

WatchId WatchFd(EventLoop& loop, int fd, unsigned events, std::function<void(unsigned ready)> callback);
void SetWatchEvents(EventLoop& loop, WatchId id, unsigned events);
// Call before the descriptor is closed.
void Unwatch(EventLoop& loop, WatchId id);

// Runs `callback` from the loop when the process receives `signo`; signals
// are served first in every pass.
void OnSignal(EventLoop& loop, int signo, std::function<void()> callback);

}  // namespace platform::posix
