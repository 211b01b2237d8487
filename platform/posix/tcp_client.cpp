// The client socket on POSIX: a non-blocking connect whose outcome the loop
// reports (writable, then SO_ERROR), then plain send/recv bounded by poll().
#include "platform/tcp_client.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/posix/fd.h"
#include "platform/posix/loop_posix.h"
#include "platform/tcp_client_common.h"
#include "platform/text.h"

namespace platform {
namespace {

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

struct TcpClient::Impl final : TcpClientCommon {
  EventLoop& loop;
  TcpClient& self;
  posix::UniqueFd socket;
  posix::WatchId watch = 0;
  // The addresses not tried yet, IPv4 first.
  std::vector<sockaddr_storage> addresses;
  std::vector<socklen_t> lengths;
  size_t next_address = 0;

  Impl(EventLoop& l, TcpClient& s) : loop(l), self(s) {}

  void Unwatch() {
    if (watch) posix::Unwatch(loop, watch);
    watch = 0;
  }

  void Resolve();
  // Starts connecting to the next address; reports the end through OnConnected.
  void ConnectNext(int last_error);
  void OnWritable();
  void Finish(int error);

  std::optional<size_t> Receive(char* buffer, size_t size) override;
  std::optional<size_t> Send(const char* data, size_t size) override;
  void WaitUntil(Ready ready, StreamClock::time_point deadline, const wchar_t* what) override;
};

void TcpClient::Impl::Resolve() {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = host.empty() ? EAI_NONAME : getaddrinfo(ToUtf8(host).c_str(), service.c_str(), &hints, &found);
  if (rc != 0) throw SystemError(L"Cannot resolve host '" + host + L"': " + FromUtf8(gai_strerror(rc)));
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);
  addresses.clear();
  lengths.clear();
  for (int family : {AF_INET, AF_INET6}) {
    for (addrinfo* a = list.get(); a; a = a->ai_next) {
      if (a->ai_family != family) continue;
      sockaddr_storage address = {};
      std::memcpy(&address, a->ai_addr, a->ai_addrlen);
      addresses.push_back(address);
      lengths.push_back(a->ai_addrlen);
    }
  }
  next_address = 0;
  if (addresses.empty()) throw SystemError(L"Cannot resolve host '" + host + L"': no address");
}

void TcpClient::Impl::ConnectNext(int last_error) {
  for (; next_address < addresses.size(); ++next_address) {
    const sockaddr_storage& address = addresses[next_address];
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    socket.reset(fd);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), lengths[next_address]) == 0) {
      ++next_address;
      Finish(0);
      return;
    }
    if (errno == EINPROGRESS) {
      ++next_address;
      state = State::Connecting;
      watch = posix::WatchFd(loop, fd, posix::kWritable, [this](unsigned) { OnWritable(); });
      return;
    }
    last_error = errno;
    socket.reset();
  }
  Finish(last_error ? last_error : ECONNREFUSED);
}

void TcpClient::Impl::OnWritable() {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error == 0) {
    Finish(0);
    return;
  }
  Unwatch();
  socket.reset();
  ConnectNext(error);
}

void TcpClient::Impl::Finish(int error) {
  Unwatch();
  if (error) socket.reset();
  state = error ? State::Closed : State::Open;
  // The handler may read Connected(); everything is in place before it runs.
  if (self.OnConnected) self.OnConnected(self, error, error ? posix::ErrnoText(error) : L"");
}

std::optional<size_t> TcpClient::Impl::Receive(char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = recv(socket.get(), buffer, size, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    if (errno != EINTR) throw SystemError(L"Error while receiving: " + posix::ErrnoText(errno));
  }
}

std::optional<size_t> TcpClient::Impl::Send(const char* data, size_t size) {
  for (;;) {
    const ssize_t n = send(socket.get(), data, size, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    if (errno != EINTR) throw SystemError(L"Error while sending: " + posix::ErrnoText(errno));
  }
}

void TcpClient::Impl::WaitUntil(Ready ready, StreamClock::time_point deadline, const wchar_t* what) {
  const short events = ready == Ready::Readable ? POLLIN : POLLOUT;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - StreamClock::now()).count();
    if (left <= 0) throw SystemError(std::wstring(L"Timeout while ") + what);
    pollfd p = {socket.get(), events, 0};
    const int n = poll(&p, 1, static_cast<int>(std::min<long long>(left, 0x7FFFFFFF)));
    if (n > 0) return;
    if (n < 0 && errno != EINTR) throw SystemError(std::wstring(L"Error while ") + what + L": " + posix::ErrnoText(errno));
  }
}

TcpClient::TcpClient(EventLoop& loop) : impl_(std::make_unique<Impl>(loop, *this)) {}

TcpClient::~TcpClient() { impl_->Unwatch(); }

TcpClientCommon& TcpClient::Common() const { return *impl_; }

void TcpClient::SetConnected(bool connected) {
  Impl& d = *impl_;
  if (!connected) {
    d.Unwatch();
    d.state = Impl::State::Closed;
    if (d.socket && close(d.socket.release()) != 0 && errno != EINTR)
      throw SystemError(L"Error while closing: " + posix::ErrnoText(errno));
    return;
  }
  if (d.state != Impl::State::Closed) return;
  d.reader.Reset();
  d.Resolve();
  d.ConnectNext(0);
}

}  // namespace platform
