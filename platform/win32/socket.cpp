// The socket calls on Windows: Winsock sockets that report through the loop's
// window (WSAAsyncSelect). FD_ACCEPT and FD_READ come again only after the
// next accept or recv, which is what the core relies on.
#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <utility>

#include "platform/error.h"
#include "platform/socket_backend.h"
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

bool CloseSocket(intptr_t handle, int& error) {
  error = 0;
  if (closesocket(Handle(handle)) == 0) return true;
  error = WSAGetLastError();
  return false;
}

Socket Socket::Open(bool ipv6, int& error) {
  error = 0;
  Socket s(static_cast<intptr_t>(socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP)));
  u_long non_blocking = 1;
  if (s && ioctlsocket(Handle(s.handle_.get()), FIONBIO, &non_blocking) == 0) return s;
  error = WSAGetLastError();
  return Socket();
}

// Neither SO_EXCLUSIVEADDRUSE nor SO_REUSEADDR. Microsoft's "Using
// SO_REUSEADDR and SO_EXCLUSIVEADDRUSE" says that once a listening socket
// bound with SO_EXCLUSIVEADDRUSE has accepted a connection and is closed,
// another such socket cannot bind the port until that connection becomes
// inactive: the port could not be opened again (a new number, then the old
// one) while peers stay connected. Without either option the enhanced socket
// security of Windows Server 2003 and later still denies another socket's
// SO_REUSEADDR bind to the port on every interface and checks the access of
// one to a single interface; SO_REUSEADDR on ours would let others share it.
bool Socket::BindAndListen(const Address& address, bool dual_stack, int& error) {
  const SOCKET handle = Handle(handle_.get());
  const DWORD off = 0;
  const auto* off_bytes = reinterpret_cast<const char*>(&off);
  const bool bound = (!dual_stack || setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, off_bytes, sizeof off) == 0) &&
                     bind(handle, reinterpret_cast<const sockaddr*>(address.bytes), address.length) == 0;
  if (bound && listen(handle, SOMAXCONN) == 0) return true;
  error = WSAGetLastError();
  return false;
}

// Watched before connecting: FD_CONNECT comes only for an attempt that ends
// afterwards.
bool Socket::StartConnect(const Address& address, EventLoop& loop, Callback done, bool& pending, int& error) {
  Watch(loop, Want::Connect, std::move(done));
  if (connect(Handle(handle_.get()), reinterpret_cast<const sockaddr*>(address.bytes), address.length) == 0) {
    Unwatch();
    return true;
  }
  const int code = WSAGetLastError();
  pending = code == WSAEWOULDBLOCK;
  if (!pending) error = code;
  return pending;
}

std::optional<Address> Socket::LocalAddress() const {
  sockaddr_storage address = {};
  int length = sizeof address;
  if (getsockname(Handle(handle_.get()), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return Address(&address, static_cast<size_t>(length), address.ss_family == AF_INET6);
}

Socket Socket::Accept(int& error) {
  error = 0;
  for (;;) {
    const SOCKET s = accept(Handle(handle_.get()), nullptr, nullptr);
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

// A transfer's count, or -1 with `error` the reason (0 when it would block).
long Outcome(int n, int& error) {
  error = 0;
  if (n != SOCKET_ERROR) return n;
  const int code = WSAGetLastError();
  if (code != WSAEWOULDBLOCK) error = code;
  return -1;
}

long ReceiveFrom(SOCKET s, char* buffer, size_t size, int flags, int& error) {
  return Outcome(recv(s, buffer, static_cast<int>(std::min<size_t>(size, 1 << 30)), flags), error);
}

}  // namespace

long Socket::Receive(char* buffer, size_t size, int& error) {
  const long n = ReceiveFrom(Handle(handle_.get()), buffer, size, 0, error);
  // After FD_CLOSE, read on to the end without relying on FD_READ coming
  // again for data left in the socket.
  if (n > 0 && ended_ && loop_) win32::NotifySocket(*loop_, Handle(handle_.get()), FD_READ);
  return n;
}

// A peek is a recv, which re-enables FD_READ: the system reports again while
// bytes wait (learn.microsoft.com/windows/win32/api/winsock2/nf-winsock2-wsaasyncselect).
long Socket::Peek(char* buffer, size_t size, int& error) {
  return ReceiveFrom(Handle(handle_.get()), buffer, size, MSG_PEEK, error);
}

long Socket::Send(const char* data, size_t size, int& error) {
  return Outcome(send(Handle(handle_.get()), data, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0), error);
}

// select() may also return at the time limit; the caller then looks at its
// own deadline.
bool Socket::Wait(bool writable, int timeout_ms, int& error) {
  error = 0;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(Handle(handle_.get()), &set);
  fd_set errors = set;
  timeval tv = {static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000};
  if (select(0, writable ? nullptr : &set, writable ? &set : nullptr, &errors, &tv) != SOCKET_ERROR) return true;
  error = WSAGetLastError();
  return false;
}

void Socket::Watch(EventLoop& loop, Want want, Callback callback) {
  Unwatch();
  const long events = want == Want::Accept ? FD_ACCEPT : want == Want::Connect ? FD_CONNECT : FD_READ | FD_CLOSE;
  ended_ = false;
  const auto report = [this, callback = std::move(callback)](long event, int error) {
    if (event == FD_CLOSE) ended_ = true;
    callback(error);
  };
  win32::WatchSocket(loop, Handle(handle_.get()), events, std::move(report));
  loop_ = &loop;
}

void Socket::Unwatch() {
  if (loop_) win32::UnwatchSocket(*loop_, Handle(handle_.get()));
  loop_ = nullptr;
}

std::vector<Address> Resolve(const std::wstring& host, int port, bool numeric_only, int& error) {
  const int flags = AI_NUMERICSERV | (numeric_only ? AI_NUMERICHOST : 0);
  const auto hints = ResolverHints<ADDRINFOW>(AF_UNSPEC, SOCK_STREAM, flags);
  ADDRINFOW* list = nullptr;
  error = host.empty() ? WSAHOST_NOT_FOUND : GetAddrInfoW(host.c_str(), std::to_wstring(port).c_str(), &hints, &list);
  std::vector<Address> found = AddressesOf(list, FreeAddrInfoW, AF_INET6);
  if (found.empty() && error == 0) error = WSAHOST_NOT_FOUND;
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
  win32::UniqueModule reference(job->module);
  const win32::UniqueHandle thread(CreateThread(nullptr, 0, RunDetachedThread, job.get(), 0, nullptr));
  if (!thread) return false;
  // The thread has both now.
  reference.release();
  job.release();
  return true;
}

void RaiseDescriptorLimit() {}

size_t FreeDescriptors() { return SIZE_MAX; }

bool FamilyUnavailable(int error) {
  return error == WSAEAFNOSUPPORT || error == WSAEADDRNOTAVAIL || error == WSAEPROTONOSUPPORT ||
         error == WSAENOPROTOOPT;
}

}  // namespace platform::net
