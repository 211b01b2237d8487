#pragma once
// TCP sockets on the loopback interface for tests that play a peer: plain
// blocking calls over the system's socket API, closed with their owner.
// Addresses are written out, IPv4 (127.0.0.1) or IPv6 (::1).
#include <cstdint>
#include <optional>
#include <string>

namespace testing_support {

class LoopbackSocket {
 public:
  LoopbackSocket() = default;
  ~LoopbackSocket();
  LoopbackSocket(LoopbackSocket&& other) noexcept;
  LoopbackSocket& operator=(LoopbackSocket&& other) noexcept;
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  // A socket bound to `address`:`port` (0: any free port), also over
  // connections of that port still in TIME_WAIT; not ok() when it is taken.
  static LoopbackSocket Bind(uint16_t port = 0, const std::string& address = "127.0.0.1");
  // A connected client; not ok() when the connection was refused (or the
  // system has no such address family).
  static LoopbackSocket Connect(uint16_t port, const std::string& address = "127.0.0.1");
  // A client whose connection attempt runs on without waiting for it.
  static LoopbackSocket StartConnect(uint16_t port, const std::string& address = "127.0.0.1");

  bool ok() const;
  uint16_t port() const;

  void Listen(int backlog);
  LoopbackSocket Accept();
  // Whether the socket becomes readable (or writable) within `milliseconds`.
  bool WaitReadable(int milliseconds);
  bool WaitWritable(int milliseconds);
  // What one receive gives: bytes, an empty string at the end of the stream,
  // nullopt when the connection failed.
  std::optional<std::string> Receive();
  // Sends every byte; false when the connection failed.
  bool Send(const std::string& bytes);
  void ShutdownSend();
  // Closes with a reset instead of an orderly end.
  void Reset();
  void Close();

 private:
  explicit LoopbackSocket(intptr_t handle) : handle_(handle) {}
  static LoopbackSocket Connecting(uint16_t port, const std::string& address, bool wait);
  intptr_t handle_ = -1;
};

}  // namespace testing_support
