#include "tests/support/loopback.h"

#include "platform/socket.h"

#include <cstring>
#include <stdexcept>
#include <utility>

// Winsock and BSD sockets differ only in these names.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using SocketHandle = SOCKET;
using socklen_t = int;
constexpr SocketHandle kNoSocket = INVALID_SOCKET;
constexpr int kNoSignal = 0;
constexpr int kShutdownSend = SD_SEND;
inline int CloseSocket(SocketHandle s) { return closesocket(s); }
inline void SetNonBlocking(SocketHandle s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}
inline void SetBlocking(SocketHandle s) {
  u_long off = 0;
  ioctlsocket(s, FIONBIO, &off);
}
namespace {
// The unit tests have no program entry; the peers' sockets need Winsock too.
const platform::net::Session winsock;
}  // namespace
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kShutdownSend = SHUT_WR;
inline int CloseSocket(SocketHandle s) { return close(s); }
inline void SetNonBlocking(SocketHandle s) { fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK); }
inline void SetBlocking(SocketHandle s) { fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK); }
#endif

namespace testing_support {
namespace {

SocketHandle Handle(intptr_t h) { return static_cast<SocketHandle>(h); }

// An IPv4 or IPv6 address written out, with its length.
struct Endpoint {
  sockaddr_storage storage = {};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  int family() const { return storage.ss_family; }
};

Endpoint Address(const std::string& address, uint16_t port) {
  Endpoint e;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&e.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&e.storage);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    e.length = sizeof *v4;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    e.length = sizeof *v6;
  } else {
    throw std::runtime_error("bad address " + address);
  }
  return e;
}

// kNoSocket when the system has no such family (IPv6 switched off).
SocketHandle NewSocket(int family = AF_INET) { return socket(family, SOCK_STREAM, IPPROTO_TCP); }

bool Wait(SocketHandle s, bool write, int milliseconds) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval limit = {milliseconds / 1000, (milliseconds % 1000) * 1000};
  return select(static_cast<int>(s) + 1, write ? nullptr : &set, write ? &set : nullptr, nullptr, &limit) > 0;
}

}  // namespace

LoopbackSocket::~LoopbackSocket() { Close(); }
LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

LoopbackSocket LoopbackSocket::Bind(uint16_t port, const std::string& address) {
  const Endpoint a = Address(address, port);
  const SocketHandle s = NewSocket(a.family());
  if (s == kNoSocket) return {};
  // Windows lets SO_REUSEADDR take a port another socket is bound to; there
  // the default already binds over TIME_WAIT.
#ifndef _WIN32
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
#endif
  if (bind(s, a.get(), a.length) != 0) {
    CloseSocket(s);
    return {};
  }
  return LoopbackSocket(static_cast<intptr_t>(s));
}

LoopbackSocket LoopbackSocket::Connect(uint16_t port, const std::string& address) {
  return Connecting(port, address, true);
}

LoopbackSocket LoopbackSocket::StartConnect(uint16_t port, const std::string& address) {
  return Connecting(port, address, false);
}

LoopbackSocket LoopbackSocket::Connecting(uint16_t port, const std::string& address, bool wait) {
  const Endpoint a = Address(address, port);
  const SocketHandle s = NewSocket(a.family());
  if (s == kNoSocket) return {};
  if (!wait) SetNonBlocking(s);
  if (connect(s, a.get(), a.length) != 0 && wait) {
    CloseSocket(s);
    return {};
  }
  return LoopbackSocket(static_cast<intptr_t>(s));
}

bool LoopbackSocket::ok() const { return handle_ != -1; }

uint16_t LoopbackSocket::port() const {
  sockaddr_storage a = {};
  socklen_t length = sizeof a;
  getsockname(Handle(handle_), reinterpret_cast<sockaddr*>(&a), &length);
  return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                 : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

void LoopbackSocket::Listen(int backlog) { listen(Handle(handle_), backlog); }

LoopbackSocket LoopbackSocket::Accept() {
  const SocketHandle s = accept(Handle(handle_), nullptr, nullptr);
  if (s == kNoSocket) return {};
  SetBlocking(s);
  return LoopbackSocket(static_cast<intptr_t>(s));
}

bool LoopbackSocket::WaitReadable(int milliseconds) { return Wait(Handle(handle_), false, milliseconds); }
bool LoopbackSocket::WaitWritable(int milliseconds) { return Wait(Handle(handle_), true, milliseconds); }

std::optional<std::string> LoopbackSocket::Receive() {
  char buffer[4096];
  const int n = static_cast<int>(recv(Handle(handle_), buffer, sizeof buffer, 0));
  if (n < 0) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

bool LoopbackSocket::Send(const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const int n = static_cast<int>(send(Handle(handle_), bytes.data() + done, static_cast<int>(bytes.size() - done),
                                        kNoSignal));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void LoopbackSocket::ShutdownSend() { shutdown(Handle(handle_), kShutdownSend); }

void LoopbackSocket::Reset() {
  const linger hard = {1, 0};
  setsockopt(Handle(handle_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
  Close();
}

void LoopbackSocket::Close() {
  if (handle_ != -1) CloseSocket(Handle(std::exchange(handle_, -1)));
}

}  // namespace testing_support
