// What the socket calls of every platform share: the owner of the handle,
// and the steps of listening and connecting over each platform's calls.
#include "platform/socket.h"

#include <utility>

namespace platform::net {

void SocketTraits::Close(intptr_t handle) {
  int ignored;
  CloseSocket(handle, ignored);
}

// The watch goes first: the handle closes after it.
Socket::~Socket() { Unwatch(); }

Socket::Socket(Socket&& other) noexcept {
  other.Unwatch();
  handle_ = std::move(other.handle_);
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Unwatch();
    other.Unwatch();
    handle_ = std::move(other.handle_);
  }
  return *this;
}

Socket::operator bool() const { return static_cast<bool>(handle_); }

Socket Socket::Listen(int port, bool dual_stack, int& error) {
  Socket s = Open(dual_stack, error);
  if (!s) return s;
  // Every local interface: the wildcard address of the family, as the
  // system's resolver writes it.
  const std::vector<Address> any = Resolve(dual_stack ? L"::" : L"0.0.0.0", port, true, error);
  if (any.empty() || !s.BindAndListen(any.front(), dual_stack, error)) return Socket();
  return s;
}

bool Socket::Connect(const Address& address, EventLoop& loop, Callback done, bool& pending, int& error) {
  pending = false;
  *this = Open(address.ipv6, error);
  if (!*this) return false;
  if (StartConnect(address, loop, std::move(done), pending, error)) return true;
  *this = Socket();
  return false;
}

int Socket::LocalPort() const {
  const std::optional<Address> address = LocalAddress();
  return address ? address->Port() : 0;
}

bool Socket::Close(int& error) {
  error = 0;
  Unwatch();
  return !handle_ || CloseSocket(handle_.release(), error);
}

}  // namespace platform::net
