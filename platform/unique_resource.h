#pragma once
// The owner of a handle of the system, one template on every platform, in the
// shape of WIL's unique_any: POSIX descriptors (posix/fd.h), sockets
// (socket.h) and each Windows resource kind (win32/handles.h).
#include <utility>

namespace platform {

// One owner of one handle: closed by Traits::Close when the owner goes away or
// takes another handle. Traits::Invalid() is the kind's empty value.
template <typename Traits>
class UniqueResource {
 public:
  using T = typename Traits::Type;

  UniqueResource() = default;
  explicit UniqueResource(T value) : value_(value) {}
  ~UniqueResource() { reset(); }
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;

  T get() const { return value_; }
  explicit operator bool() const { return value_ != Traits::Invalid(); }
  // For out parameters: closes what is held first.
  T* put() {
    reset();
    return &value_;
  }
  T release() { return std::exchange(value_, Traits::Invalid()); }
  void reset(T value = Traits::Invalid()) {
    T old = std::exchange(value_, value);
    if (old != Traits::Invalid()) Traits::Close(old);
  }

 private:
  T value_ = Traits::Invalid();
};

}  // namespace platform
