#pragma once
// The socket calls of one platform, under the portable network core (the
// listening TcpDaemon and the client TcpClient): non-blocking TCP sockets
// watched on the loop, name resolution, and the process's descriptors. Every
// call reports the system's own error code (errno, or Winsock's), which
// ErrorText words; the core builds its messages from them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/loop.h"

namespace platform::net {

// An address of either family, as the system gives it.
struct Address {
  Address(const void* address, size_t size, bool v6) : length(static_cast<int>(size)), ipv6(v6) {
    std::memcpy(bytes, address, size);
  }
  alignas(8) unsigned char bytes[128];
  int length;
  bool ipv6;
};

// Keeps the platform's socket library ready while it lives (Winsock's
// WSAStartup, counted by Winsock itself; nothing on POSIX). Throws
// SystemError when the library cannot start: no socket would work.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

class Socket {
 public:
  // What a watch reports.
  enum class Want {
    Accept,   // a connection waits on a listening socket
    Read,     // data, the peer's end or a failure of a connection
    Connect,  // a connection attempt ended; the callback gets its error code
  };
  using Callback = std::function<void(int error)>;

  Socket() = default;
  ~Socket();  // stops the watch, then closes
  // Moving stops a watch: a watched socket stays where it is.
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  explicit operator bool() const;

  // Listens on `port` (0: any free one) of every local interface: IPv6 and
  // IPv4 on one socket with `dual_stack`, else IPv4 alone.
  static Socket Listen(int port, bool dual_stack, int& error);

  // Starts connecting this empty socket to `address`. With `pending` the
  // attempt goes on, and `done` gets its outcome from the loop (0 when
  // connected, as a Want::Connect watch); else it connected at once. False
  // with the error when it failed at once.
  bool Connect(const Address& address, EventLoop& loop, Callback done, bool& pending, int& error);

  // The local port of a bound socket.
  int LocalPort() const;
  // A connection waiting on a listening socket. Empty with error 0 when none
  // waits; empty with the error when accepting fails (out of descriptors).
  Socket Accept(int& error);
  // Bytes received; 0 at the peer's orderly end; -1 with error 0 when none
  // are there yet, or with the error when the connection failed.
  long Receive(char* buffer, size_t size, int& error);
  // Receive, leaving the bytes in the socket for the next call; only one
  // that finds none asks for the next report.
  long Peek(char* buffer, size_t size, int& error);
  // Bytes taken; -1 with error 0 when there is no room now, or with the error.
  long Send(const char* data, size_t size, int& error);
  // Waits, without serving the loop, until the socket may be readable (or
  // writable) or `timeout_ms` pass; false with the error when waiting failed.
  bool Wait(bool writable, int timeout_ms, int& error);
  // Closes now; false with the error when closing failed.
  bool Close(int& error);

  // Reports `want` once through `callback`, on the loop's thread. Accept and
  // Receive ask for the next report, so a socket left unread or unaccepted
  // reports nothing more and costs nothing: no spinning while the core has no
  // room for more.
  void Watch(EventLoop& loop, Want want, Callback callback);
  // No callback runs after this.
  void Unwatch();

 private:
  explicit Socket(intptr_t handle) : handle_(handle) {}
  void Rearm();

  intptr_t handle_ = -1;
  EventLoop* loop_ = nullptr;  // while watched
  Want want_ = Want::Read;
  uint64_t watch_ = 0;         // the loop's watch (POSIX)
  bool ended_ = false;         // the peer's end was reported (Windows)
};

// The addresses of `host` for `port`, in the system's order. With `numeric_only`,
// only an address written out (such as 10.0.0.5 or ::1) resolves, and nothing
// is asked of anyone; else the system's resolver is asked, which may block for
// long. Empty with the error when nothing was found.
std::vector<Address> Resolve(const std::wstring& host, int port, bool numeric_only, int& error);

// Runs `fn` on a thread of its own that nobody waits for. The module that holds
// the code stays loaded until it ends. False when no thread could be started.
bool RunDetached(std::function<void()> fn);

// Raises the process's limit on open descriptors as far as it may go (POSIX).
void RaiseDescriptorLimit();
// How many more descriptors the process may open now; SIZE_MAX where the
// system sets no such limit.
size_t FreeDescriptors();

// The system's text for an error code of these calls.
std::wstring ErrorText(int error);
// Whether the error says that the system has no such address family (IPv6
// left out or switched off).
bool FamilyUnavailable(int error);
// The error of an attempt given up at its time limit.
extern const int kTimedOut;

}  // namespace platform::net
