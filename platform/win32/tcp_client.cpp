// The client socket on Windows: a non-blocking connect whose outcome arrives
// as FD_CONNECT through the loop's window, then send/recv bounded by select().
#include "platform/tcp_client.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/tcp_client_common.h"
#include "platform/text.h"
#include "platform/win32/handles.h"
#include "platform/win32/loop_win32.h"

namespace platform {
namespace {

// Keeps Winsock initialised while a client lives (the count is the system's).
class WinsockSession {
 public:
  WinsockSession() {
    WSADATA data;
    const int rc = WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) throw SystemError(L"Cannot start Winsock (error " + std::to_wstring(rc) + L")");
  }
  ~WinsockSession() { WSACleanup(); }
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;
};

struct AddrInfoDeleter {
  void operator()(ADDRINFOW* list) const { FreeAddrInfoW(list); }
};

// The system's text for a Winsock error, with its number.
std::wstring ErrorText(int error) {
  return win32::SystemMessage(static_cast<DWORD>(error)) + L" (" + std::to_wstring(error) + L")";
}

}  // namespace

struct TcpClient::Impl final : TcpClientCommon {
  EventLoop& loop;
  TcpClient& self;
  WinsockSession winsock;
  win32::UniqueSocket socket;
  bool watched = false;
  // The addresses not tried yet, IPv4 first.
  std::vector<sockaddr_storage> addresses;
  std::vector<int> lengths;
  size_t next_address = 0;

  Impl(EventLoop& l, TcpClient& s) : loop(l), self(s) {}

  void Unwatch() {
    if (watched) win32::UnwatchSocket(loop, socket.get());
    watched = false;
  }

  void Resolve();
  // Starts connecting to the next address; reports the end through OnConnected.
  void ConnectNext(int last_error);
  void Finish(int error);

  std::optional<size_t> Receive(char* buffer, size_t size) override;
  std::optional<size_t> Send(const char* data, size_t size) override;
  void WaitUntil(Ready ready, StreamClock::time_point deadline, const wchar_t* what) override;
};

void TcpClient::Impl::Resolve() {
  ADDRINFOW hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  ADDRINFOW* found = nullptr;
  const std::wstring service = std::to_wstring(port);
  const int rc = host.empty() ? WSAHOST_NOT_FOUND : GetAddrInfoW(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) throw SystemError(L"Cannot resolve host '" + host + L"': " + ErrorText(rc));
  std::unique_ptr<ADDRINFOW, AddrInfoDeleter> list(found);
  addresses.clear();
  lengths.clear();
  for (int family : {AF_INET, AF_INET6}) {
    for (ADDRINFOW* a = list.get(); a; a = a->ai_next) {
      if (a->ai_family != family) continue;
      sockaddr_storage address = {};
      std::memcpy(&address, a->ai_addr, a->ai_addrlen);
      addresses.push_back(address);
      lengths.push_back(static_cast<int>(a->ai_addrlen));
    }
  }
  next_address = 0;
  if (addresses.empty()) throw SystemError(L"Cannot resolve host '" + host + L"': no address");
}

void TcpClient::Impl::ConnectNext(int last_error) {
  for (; next_address < addresses.size(); ++next_address) {
    const sockaddr_storage& address = addresses[next_address];
    const SOCKET s = ::socket(address.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
      last_error = WSAGetLastError();
      continue;
    }
    socket.reset(s);
    // Non-blocking from here on; the outcome comes as FD_CONNECT.
    watched = true;
    win32::WatchSocket(loop, s, FD_CONNECT, [this](long, int error) {
      if (error == 0) {
        Finish(0);
      } else {
        Unwatch();
        socket.reset();
        ConnectNext(error);
      }
    });
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), lengths[next_address]) == 0) {
      ++next_address;
      Finish(0);
      return;
    }
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
      ++next_address;
      state = State::Connecting;
      return;
    }
    last_error = error;
    Unwatch();
    socket.reset();
  }
  Finish(last_error ? last_error : WSAECONNREFUSED);
}

void TcpClient::Impl::Finish(int error) {
  Unwatch();
  if (error) socket.reset();
  state = error ? State::Closed : State::Open;
  // The handler may read Connected(); everything is in place before it runs.
  if (self.OnConnected) self.OnConnected(self, error, error ? ErrorText(error) : L"");
}

std::optional<size_t> TcpClient::Impl::Receive(char* buffer, size_t size) {
  const int n = recv(socket.get(), buffer, static_cast<int>(size), 0);
  if (n != SOCKET_ERROR) return static_cast<size_t>(n);
  if (WSAGetLastError() == WSAEWOULDBLOCK) return std::nullopt;
  throw SystemError(L"Error while receiving: " + ErrorText(WSAGetLastError()));
}

std::optional<size_t> TcpClient::Impl::Send(const char* data, size_t size) {
  const int chunk = static_cast<int>(std::min<size_t>(size, 1 << 20));
  const int n = send(socket.get(), data, chunk, 0);
  if (n != SOCKET_ERROR) return static_cast<size_t>(n);
  if (WSAGetLastError() == WSAEWOULDBLOCK) return std::nullopt;
  throw SystemError(L"Error while sending: " + ErrorText(WSAGetLastError()));
}

// select() may also return at the deadline; the caller's next try then fails
// with the timeout.
void TcpClient::Impl::WaitUntil(Ready ready, StreamClock::time_point deadline, const wchar_t* what) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - StreamClock::now()).count();
  if (left <= 0) throw SystemError(std::wstring(L"Timeout while ") + what);
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket.get(), &set);
  fd_set errors = set;
  timeval tv = {static_cast<long>(left / 1000), static_cast<long>(left % 1000) * 1000};
  const bool write = ready == Ready::Writable;
  const int n = select(0, write ? nullptr : &set, write ? &set : nullptr, &errors, &tv);
  if (n == SOCKET_ERROR) throw SystemError(std::wstring(L"Error while ") + what + L": " + ErrorText(WSAGetLastError()));
}

TcpClient::TcpClient(EventLoop& loop) : impl_(std::make_unique<Impl>(loop, *this)) {}

TcpClient::~TcpClient() { impl_->Unwatch(); }

TcpClientCommon& TcpClient::Common() const { return *impl_; }

void TcpClient::SetConnected(bool connected) {
  Impl& d = *impl_;
  if (!connected) {
    d.Unwatch();
    d.state = Impl::State::Closed;
    if (d.socket && closesocket(d.socket.release()) != 0)
      throw SystemError(L"Error while closing: " + ErrorText(WSAGetLastError()));
    return;
  }
  if (d.state != Impl::State::Closed) return;
  d.reader.Reset();
  d.Resolve();
  d.ConnectNext(0);
}

}  // namespace platform
