#pragma once
// Loopback peers for the control's exchange tests: an agent that answers,
// stalls or resets, and endpoints where a connection is refused or never
// completes. Each runs on its own thread with plain blocking sockets, apart
// from the control's event loop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace control_test {

// A socket bound to 127.0.0.1:`port` (0: any free port), also over
// connections of that port still in TIME_WAIT; -1 when the port is taken.
inline int BoundLoopbackSocket(uint16_t port = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline uint16_t LocalPort(int fd) {
  sockaddr_in address = {};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// Holds a loopback port bound but not listening: every connection to it is
// refused, and nobody else can take the port meanwhile.
class RefusingPort {
 public:
  explicit RefusingPort(uint16_t port = 0) : fd_(BoundLoopbackSocket(port)) {}
  ~RefusingPort() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  uint16_t port() const { return LocalPort(fd_); }

 private:
  int fd_;
};

// A listener whose accept queue is full and never drained: the kernel drops
// further SYNs, so a connection attempt neither completes nor fails.
class FullBacklog {
 public:
  FullBacklog() : listener_(BoundLoopbackSocket()) {
    listen(listener_, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(LocalPort(listener_));
    for (int i = 0; i < 16; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      pollfd p = {fd, POLLOUT, 0};
      if (poll(&p, 1, 200) == 0) {
        // This one hangs: the queue is full. Drop it so that its retries
        // cannot take a slot later.
        close(fd);
        return;
      }
      fillers_.push_back(fd);
    }
    throw std::runtime_error("the accept queue never filled");
  }
  ~FullBacklog() {
    for (int fd : fillers_) close(fd);
    if (listener_ >= 0) close(listener_);
  }
  uint16_t port() const { return LocalPort(listener_); }
  // Closes the fillers and hands over the listener: once its queue is served,
  // the next SYN retry of a hanging attempt gets through.
  int TakeListener() {
    for (int fd : fillers_) close(fd);
    fillers_.clear();
    const int fd = listener_;
    listener_ = -1;
    return fd;
  }
 private:
  int listener_;
  std::vector<int> fillers_;
};

// An agent on 127.0.0.1: accepts connections one after another, records what
// each sends until it closes, and answers after the first LF as scripted.
class FakeAgent {
 public:
  enum class Mode {
    Reply,          // send the reply bytes, then keep listening until the peer closes
    ReplyAndClose,  // send the reply bytes and close
    Stall,          // answer nothing
    Reset,  // close with a reset
  };

  // On `port` (0: any free one); ok() is false when that port is taken.
  explicit FakeAgent(std::string reply, Mode mode = Mode::Reply, uint16_t port = 0)
      : FakeAgent(std::move(reply), mode, Adopt{BoundLoopbackSocket(port)}) {}
  // Serves on a listening socket that it takes over.
  struct Adopt {
    int listener;
  };
  FakeAgent(std::string reply, Adopt adopt) : FakeAgent(std::move(reply), Mode::Reply, adopt) {}

  ~FakeAgent() {
    if (listener_ < 0) return;
    [[maybe_unused]] ssize_t n = write(stop_[1], "x", 1);
    thread_.join();
    close(stop_[0]);
    close(stop_[1]);
    close(listener_);
  }

  bool ok() const { return listener_ >= 0; }

  uint16_t port() const { return LocalPort(listener_); }
  std::wstring PortText() const { return std::to_wstring(port()); }

  // Whether a finished connection carried exactly `bytes`, waiting up to 5 s.
  bool Received(const std::string& bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    return done_.wait_for(lock, std::chrono::seconds(5), [&] {
      for (const std::string& c : conversations_)
        if (c == bytes) return true;
      return false;
    });
  }

  // The bytes of each finished connection, waiting up to 5 s for `count` of them.
  std::vector<std::string> Conversations(size_t count = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait_for(lock, std::chrono::seconds(5), [&] { return conversations_.size() >= count; });
    return conversations_;
  }

 private:
  FakeAgent(std::string reply, Mode mode, Adopt adopt)
      : reply_(std::move(reply)), mode_(mode), listener_(adopt.listener) {
    if (listener_ < 0) return;
    listen(listener_, 8);
    if (pipe(stop_) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this] { Serve(); });
  }

  // Waits for `fd` to be readable; false when the agent is stopping.
  bool WaitReadable(int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (poll(p, 2, -1) < 0) {
    }
    return !(p[1].revents & POLLIN);
  }

  void Serve() {
    while (WaitReadable(listener_)) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string received;
      bool answered = false;
      char buffer[4096];
      while (WaitReadable(fd)) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<size_t>(n));
        if (answered || received.find('\n') == std::string::npos) continue;
        answered = true;
        if (mode_ == Mode::Reply || mode_ == Mode::ReplyAndClose) {
          [[maybe_unused]] ssize_t sent = send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
          if (mode_ == Mode::ReplyAndClose) break;
        } else if (mode_ == Mode::Reset) {
          const linger hard = {1, 0};
          setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
          break;
        }
      }
      close(fd);
      std::lock_guard<std::mutex> lock(mutex_);
      conversations_.push_back(received);
      done_.notify_all();
    }
  }

  std::string reply_;
  Mode mode_;
  int listener_;
  int stop_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::string> conversations_;
  std::thread thread_;
};

}  // namespace control_test
