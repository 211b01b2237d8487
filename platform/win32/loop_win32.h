#pragma once
// What the Win32 implementations need of the loop: socket notifications posted
// to the thread's hidden message window (WSAAsyncSelect), so that they arrive
// through the message queue like every other event, modal loops included.
#include <winsock2.h>
#include <windows.h>

#include <functional>

#include "platform/loop.h"

namespace platform::win32 {

// `events` is a mask of FD_READ, FD_WRITE, FD_ACCEPT, FD_CONNECT, FD_CLOSE.
// The callback gets the event bit and its error code (0 on success).
void WatchSocket(EventLoop& loop, SOCKET s, long events, std::function<void(long event, int error)> callback);
// Stops notifications; no callback for `s` runs after this returns.
void UnwatchSocket(EventLoop& loop, SOCKET s);

// Queues a notification of `event` for a watched socket, as the system would.
void NotifySocket(EventLoop& loop, SOCKET s, long event);

}  // namespace platform::win32
