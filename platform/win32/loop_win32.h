#pragma once
// What the Win32 implementations need of the loop: socket notifications posted
// to the thread's hidden message window (WSAAsyncSelect), so that they arrive
// through the message queue like every other event, modal loops included.
#include <winsock2.h>
#include <windows.h>

#include <exception>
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

// What the layers above add to every loop of the process. `filter` sees each
// message the loop takes from the queue before it is dispatched, and takes it
// (true) or leaves it to the dispatch: a form's dialog keys (Tab, Shift+Tab,
// the arrows). `report` gets an exception that left a callback run from the
// loop's window, which the system's code that called the window must never
// see. Without them every message is dispatched and such an exception is lost.
using MessageFilter = bool (*)(MSG& message);
using ErrorReporter = void (*)(const std::exception& error);
void SetLoopHooks(MessageFilter filter, ErrorReporter report);

}  // namespace platform::win32
