// What the socket calls of every platform share.
#include "platform/socket.h"

#include <utility>

namespace platform::net {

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

}  // namespace platform::net
