// The socket calls on Windows: Winsock sockets that report through the loop's
// window (WSAAsyncSelect). FD_ACCEPT and FD_READ come again only after the
// next accept or recv, which is what the core relies on.
#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <memory>
#include <utility>

#include "platform/error.h"
#include "platform/text.h"
#include "platform/win32/handles.h"
#include "platform/win32/loop_win32.h"

namespace platform::net {

const int kTimedOut = WSAETIMEDOUT;

Session::Session() {
  WSADATA data;
  const int error = WSAStartup(MAKEWORD(2, 2), &data);
  if (error != 0) throw SystemError(L"Cannot start Winsock: " + ErrorText(error), error);
}

Session::~Session() { WSACleanup(); }

namespace {

SOCKET Handle(intptr_t handle) { return static_cast<SOCKET>(handle); }

}  // namespace

Socket::operator bool() const { return Handle(handle_) != INVALID_SOCKET; }

// Neither SO_EXCLUSIVEADDRUSE nor SO_REUSEADDR. Microsoft's "Using
// SO_REUSEADDR and SO_EXCLUSIVEADDRUSE" says that once a listening socket
// bound with SO_EXCLUSIVEADDRUSE has accepted a connection and is closed,
// another such socket cannot bind the port until that connection becomes
// inactive: the port could not be opened again (a new number, then the old
// one) while peers stay connected. Without either option the enhanced socket
// security of Windows Server 2003 and later still denies another socket's
// SO_REUSEADDR bind to the port on every interface and checks the access of
// one to a single interface; SO_REUSEADDR on ours would let others share it.
Socket Socket::Listen(int port, bool dual_stack, int& error) {
  error = 0;
  Socket s(static_cast<intptr_t>(socket(dual_stack ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP)));
  if (!s) {
    error = WSAGetLastError();
    return s;
  }
  const SOCKET handle = Handle(s.handle_);
  const DWORD off = 0;
  u_long non_blocking = 1;
  sockaddr_in any = {};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = htons(static_cast<u_short>(port));
  sockaddr_in6 any6 = {};
  any6.sin6_family = AF_INET6;
  any6.sin6_addr = in6addr_any;
  any6.sin6_port = htons(static_cast<u_short>(port));
  const bool bound =
      ioctlsocket(handle, FIONBIO, &non_blocking) == 0 &&
      (dual_stack ? setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off) == 0 &&
                        bind(handle, reinterpret_cast<const sockaddr*>(&any6), sizeof any6) == 0
                  : bind(handle, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0);
  if (bound && listen(handle, SOMAXCONN) == 0) return s;
  error = WSAGetLastError();
  return Socket();
}

bool Socket::Connect(const Address& address, EventLoop& loop, Callback done, bool& pending, int& error) {
  error = 0;
  pending = false;
  const auto* target = reinterpret_cast<const sockaddr*>(address.bytes);
  const SOCKET s = socket(target->sa_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    error = WSAGetLastError();
    return false;
  }
  handle_ = static_cast<intptr_t>(s);
  // Watched before connecting (which makes it non-blocking): FD_CONNECT
  // comes only for an attempt that ends afterwards.
  Watch(loop, Want::Connect, std::move(done));
  if (connect(s, target, address.length) == 0) {
    Unwatch();
    return true;
  }
  error = WSAGetLastError();
  if (error == WSAEWOULDBLOCK) {
    error = 0;
    pending = true;
    return true;
  }
  int ignored;
  Close(ignored);
  return false;
}

int Socket::LocalPort() const {
  sockaddr_storage address = {};
  int length = sizeof address;
  if (getsockname(Handle(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

Socket Socket::Accept(int& error) {
  error = 0;
  for (;;) {
    const SOCKET s = accept(Handle(handle_), nullptr, nullptr);
    if (s != INVALID_SOCKET) {
      u_long non_blocking = 1;
      ioctlsocket(s, FIONBIO, &non_blocking);
      return Socket(static_cast<intptr_t>(s));
    }
    const int code = WSAGetLastError();
    // A peer that gave up before it was taken: the next one.
    if (code == WSAECONNRESET) continue;
    if (code != WSAEWOULDBLOCK) error = code;
    return Socket();
  }
}

namespace {

// recv; -1 with `error` 0 when nothing is there yet.
long ReceiveFrom(SOCKET s, char* buffer, size_t size, int flags, int& error) {
  error = 0;
  const int n = recv(s, buffer, static_cast<int>(std::min<size_t>(size, 1 << 30)), flags);
  if (n != SOCKET_ERROR) return n;
  const int code = WSAGetLastError();
  if (code != WSAEWOULDBLOCK) error = code;
  return -1;
}

}  // namespace

long Socket::Receive(char* buffer, size_t size, int& error) {
  const long n = ReceiveFrom(Handle(handle_), buffer, size, 0, error);
  // After FD_CLOSE, read on to the end without relying on FD_READ coming
  // again for data left in the socket.
  if (n > 0 && ended_ && loop_) win32::NotifySocket(*loop_, Handle(handle_), FD_READ);
  return n;
}

// A peek is a recv, which re-enables FD_READ: the system reports again while
// bytes wait (learn.microsoft.com/windows/win32/api/winsock2/nf-winsock2-wsaasyncselect).
long Socket::Peek(char* buffer, size_t size, int& error) {
  return ReceiveFrom(Handle(handle_), buffer, size, MSG_PEEK, error);
}

long Socket::Send(const char* data, size_t size, int& error) {
  error = 0;
  const int n = send(Handle(handle_), data, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
  if (n != SOCKET_ERROR) return n;
  const int code = WSAGetLastError();
  if (code != WSAEWOULDBLOCK) error = code;
  return -1;
}

// select() may also return at the time limit; the caller then looks at its
// own deadline.
bool Socket::Wait(bool writable, int timeout_ms, int& error) {
  error = 0;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(Handle(handle_), &set);
  fd_set errors = set;
  timeval tv = {static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000};
  if (select(0, writable ? nullptr : &set, writable ? &set : nullptr, &errors, &tv) != SOCKET_ERROR) return true;
  error = WSAGetLastError();
  return false;
}

bool Socket::Close(int& error) {
  error = 0;
  Unwatch();
  if (!*this) return true;
  if (closesocket(Handle(std::exchange(handle_, -1))) == 0) return true;
  error = WSAGetLastError();
  return false;
}

void Socket::Watch(EventLoop& loop, Want want, Callback callback) {
  Unwatch();
  const long events = want == Want::Accept ? FD_ACCEPT : want == Want::Connect ? FD_CONNECT : FD_READ | FD_CLOSE;
  ended_ = false;
  win32::WatchSocket(loop, Handle(handle_), events, [this, callback = std::move(callback)](long event, int error) {
    if (event == FD_CLOSE) ended_ = true;
    callback(error);
  });
  loop_ = &loop;
  want_ = want;
}

void Socket::Unwatch() {
  if (loop_) win32::UnwatchSocket(*loop_, Handle(handle_));
  loop_ = nullptr;
}

std::vector<Address> Resolve(const std::wstring& host, int port, bool numeric_only, int& error) {
  error = 0;
  std::vector<Address> found;
  Session session;
  ADDRINFOW hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (numeric_only ? AI_NUMERICHOST : 0);
  ADDRINFOW* list = nullptr;
  const std::wstring service = std::to_wstring(port);
  const int rc = host.empty() ? WSAHOST_NOT_FOUND : GetAddrInfoW(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    error = rc;
    return found;
  }
  const std::unique_ptr<ADDRINFOW, void(WSAAPI*)(ADDRINFOW*)> owner(list, FreeAddrInfoW);
  for (const ADDRINFOW* a = list; a; a = a->ai_next)
    if (a->ai_addrlen <= sizeof(Address::bytes)) found.emplace_back(a->ai_addr, a->ai_addrlen, a->ai_family == AF_INET6);
  if (found.empty()) error = WSAHOST_NOT_FOUND;
  return found;
}

namespace {

struct Detached {
  std::function<void()> fn;
  HMODULE module;
};

DWORD WINAPI RunDetachedThread(void* parameter) {
  HMODULE module;
  {
    std::unique_ptr<Detached> job(static_cast<Detached*>(parameter));
    module = job->module;
    try {
      job->fn();
    } catch (...) {
      // Nobody waits for this thread: there is nobody to tell.
    }
  }
  // The thread's last code must not be unloaded under it: the library may
  // have been released while the thread ran.
  FreeLibraryAndExitThread(module, 0);
}

}  // namespace

bool RunDetached(std::function<void()> fn) {
  auto job = std::make_unique<Detached>(Detached{std::move(fn), nullptr});
  // A reference of its own on this module, given back as the thread ends.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&RunDetachedThread),
                          &job->module))
    return false;
  const HMODULE module = job->module;
  const win32::UniqueHandle thread(CreateThread(nullptr, 0, RunDetachedThread, job.get(), 0, nullptr));
  if (!thread) {
    FreeLibrary(module);
    return false;
  }
  job.release();
  return true;
}

void RaiseDescriptorLimit() {}

size_t FreeDescriptors() { return SIZE_MAX; }

std::wstring ErrorText(int error) {
  return win32::SystemMessage(static_cast<DWORD>(error)) + L" (" + std::to_wstring(error) + L")";
}

bool FamilyUnavailable(int error) {
  return error == WSAEAFNOSUPPORT || error == WSAEADDRNOTAVAIL || error == WSAEPROTONOSUPPORT ||
         error == WSAENOPROTOOPT;
}

}  // namespace platform::net
