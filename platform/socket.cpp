// What the socket calls of every platform share.
#include "platform/socket.h"

#include <utility>

namespace platform::net {

Socket::~Socket() {
  int ignored;
  Close(ignored);
}

Socket::Socket(Socket&& other) noexcept {
  other.Unwatch();
  handle_ = std::exchange(other.handle_, -1);
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    int ignored;
    Close(ignored);
    other.Unwatch();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

}  // namespace platform::net
