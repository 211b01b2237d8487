// The client component, one copy for every platform over the socket calls of
// platform/socket.h: the host resolved off the thread while the loop is
// served, the connect sequence over its addresses within Timeout, then plain
// sends and line reads bounded by Timeout.
#include "framework/net/tcp_client.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/socket.h"
#include "framework/net/stream_io.h"
#include "platform/text.h"

namespace framework::net {
namespace {

using Milliseconds = std::chrono::milliseconds;

// Milliseconds until `deadline`, 0 once it has passed.
long long Left(StreamClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Milliseconds>(deadline - StreamClock::now()).count();
  return left > 0 ? left : 0;
}

// A name lookup on a thread of its own: the system's resolver blocks for as
// long as its DNS servers make it (by default two tries of five seconds each),
// which must neither block the loop nor outlast Timeout. The thread may end
// long after the client; it then finds nobody waiting.
struct Lookup {
  std::mutex mutex;
  bool done = false;
  std::vector<platform::net::Address> addresses;
  int error = 0;
  platform::EventLoop* waiter = nullptr;  // the loop to wake, while a client waits
};

}  // namespace

struct TcpClient::Impl final : StreamSocket {
  enum class State { Closed, Connecting, Open };

  Impl(platform::EventLoop& l, TcpClient& o) : loop(l), owner(o) {}
  ~Impl() {
    if (deadline_timer) loop.StopTimer(deadline_timer);
  }

  std::vector<platform::net::Address> Resolve(StreamClock::time_point deadline);
  platform::SystemError ResolveError(int error) const {
    return platform::SystemError(L"Cannot resolve host '" + host + L"': " + platform::ErrorText(error));
  }
  // Starts connecting to the next address; reports the end through OnConnected.
  void ConnectNext(int last_error);
  void Finish(int error);

  std::optional<size_t> Receive(char* buffer, size_t size) override;
  std::optional<size_t> Send(const char* data, size_t size) override;
  void WaitUntil(Ready ready, StreamClock::time_point deadline, const wchar_t* what) override;

  platform::EventLoop& loop;
  TcpClient& owner;
  platform::net::Session session;
  std::wstring host;
  int port = 0;
  State state = State::Closed;
  platform::net::Socket socket;
  std::vector<platform::net::Address> addresses;  // those not tried yet from next_address on
  size_t next_address = 0;
  platform::EventLoop::TimerId deadline_timer = 0;
  LineReader reader;
};

std::vector<platform::net::Address> TcpClient::Impl::Resolve(StreamClock::time_point deadline) {
  // An address written out needs nobody.
  int error = 0;
  std::vector<platform::net::Address> found = platform::net::Resolve(host, port, true, error);
  if (!found.empty()) return found;
  if (host.empty()) throw ResolveError(error);

  auto lookup = std::make_shared<Lookup>();
  lookup->waiter = &loop;
  // The thread may outlive this client's session: it keeps one of its own.
  auto session_of_thread = std::make_shared<platform::net::Session>();
  const bool started = platform::net::RunDetached([lookup, session_of_thread, host = host, port = port] {
    int error = 0;
    std::vector<platform::net::Address> found = platform::net::Resolve(host, port, false, error);
    std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->addresses = std::move(found);
    lookup->error = error;
    lookup->done = true;
    if (lookup->waiter) lookup->waiter->Post([] {});  // wakes the wait
  });
  if (!started) throw platform::SystemError(L"Cannot resolve host '" + host + L"': no thread to resolve it on");
  // However the wait ends (the answer, the time limit, a handler's error in
  // the loop), the thread wakes this loop no more.
  struct StopWaking {
    Lookup& lookup;
    ~StopWaking() {
      std::lock_guard<std::mutex> lock(lookup.mutex);
      lookup.waiter = nullptr;
    }
  } stop_waking{*lookup};
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(lookup->mutex);
      if (lookup->done) {
        if (lookup->addresses.empty()) throw ResolveError(lookup->error);
        return std::move(lookup->addresses);
      }
    }
    const long long left = Left(deadline);
    if (left == 0) throw platform::SystemError(L"Timeout while resolving host '" + host + L"'");
    loop.WaitAndServe(static_cast<uint32_t>(std::min<long long>(left, UINT32_MAX)));
  }
}

void TcpClient::Impl::ConnectNext(int last_error) {
  const auto done = [this](int error) {
    if (error == 0) {
      Finish(0);
      return;
    }
    socket = platform::net::Socket();
    ConnectNext(error);
  };
  while (next_address < addresses.size()) {
    bool pending = false;
    int error = 0;
    if (!socket.Connect(addresses[next_address++], loop, done, pending, error)) {
      last_error = error;
      continue;
    }
    if (!pending) Finish(0);
    return;
  }
  Finish(last_error);
}

void TcpClient::Impl::Finish(int error) {
  if (deadline_timer) loop.StopTimer(std::exchange(deadline_timer, 0));
  socket.Unwatch();
  if (error) socket = platform::net::Socket();
  state = error ? State::Closed : State::Open;
  // The handler may read Connected(); everything is in place before it runs.
  if (owner.OnConnected) owner.OnConnected(owner, error, error ? platform::ErrorText(error) : L"");
}

std::optional<size_t> TcpClient::Impl::Receive(char* buffer, size_t size) {
  int error = 0;
  const long n = socket.Receive(buffer, size, error);
  if (n >= 0) return static_cast<size_t>(n);
  if (error == 0) return std::nullopt;
  throw platform::SystemError(L"Error while receiving: " + platform::ErrorText(error));
}

std::optional<size_t> TcpClient::Impl::Send(const char* data, size_t size) {
  int error = 0;
  const long n = socket.Send(data, size, error);
  if (n >= 0) return static_cast<size_t>(n);
  if (error == 0) return std::nullopt;
  throw platform::SystemError(L"Error while sending: " + platform::ErrorText(error));
}

void TcpClient::Impl::WaitUntil(Ready ready, StreamClock::time_point deadline, const wchar_t* what) {
  const long long left = Left(deadline);
  if (left == 0) throw platform::SystemError(std::wstring(L"Timeout while ") + what);
  int error = 0;
  if (!socket.Wait(ready == Ready::Writable, static_cast<int>(std::min<long long>(left, INT_MAX)), error))
    throw platform::SystemError(std::wstring(L"Error while ") + what + L": " + platform::ErrorText(error));
}

TcpClient::TcpClient(platform::EventLoop& loop) : impl_(std::make_unique<Impl>(loop, *this)) {}

TcpClient::~TcpClient() = default;

const std::wstring& TcpClient::RemoteHost() const { return impl_->host; }
void TcpClient::SetRemoteHost(const std::wstring& host) { impl_->host = host; }
int TcpClient::RemotePort() const { return impl_->port; }

void TcpClient::SetRemotePort(int port) {
  if (port < 0 || port > 65535) throw platform::SystemError(L"Invalid port number " + std::to_wstring(port) + L".");
  impl_->port = port;
}

bool TcpClient::Connected() const { return impl_->state == Impl::State::Open; }

void TcpClient::SetConnected(bool connected) {
  Impl& d = *impl_;
  if (!connected) {
    if (d.deadline_timer) d.loop.StopTimer(std::exchange(d.deadline_timer, 0));
    d.state = Impl::State::Closed;
    int error = 0;
    if (!d.socket.Close(error)) throw platform::SystemError(L"Error while closing: " + platform::ErrorText(error));
    return;
  }
  if (d.state != Impl::State::Closed) return;
  d.reader.Reset();
  // Resolving and connecting share one time limit.
  const auto deadline = StreamClock::now() + std::chrono::seconds(Timeout);
  d.addresses = d.Resolve(deadline);
  // IPv4 first, as the agents have always been reached.
  std::stable_partition(d.addresses.begin(), d.addresses.end(),
                        [](const platform::net::Address& a) { return !a.ipv6; });
  d.next_address = 0;
  d.state = Impl::State::Connecting;
  d.deadline_timer = d.loop.StartTimer(static_cast<uint32_t>(Left(deadline)), [&d] {
    d.deadline_timer = 0;
    if (d.state != Impl::State::Connecting) return;
    d.socket = platform::net::Socket();
    d.Finish(platform::net::kTimedOut);
  });
  d.ConnectNext(0);
}

void TcpClient::SetDataToSend(std::string_view bytes) {
  if (!Connected()) throw platform::SystemError(L"Not connected");
  SendAll(*impl_, bytes, StreamClock::now() + std::chrono::seconds(Timeout));
}

std::wstring TcpClient::GetLine() {
  if (!Connected()) throw platform::SystemError(L"Not connected");
  Impl& d = *impl_;
  const auto deadline = StreamClock::now() + std::chrono::seconds(Timeout);
  return platform::FromSystemText(d.reader.GetLine(d, MaxLineLength, deadline));
}

}  // namespace framework::net
