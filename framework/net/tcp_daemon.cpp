// The listening component, one copy for every platform over the socket calls
// of platform/socket.h.
//
// Accepted connections and the lines cut from them wait in one queue, in
// arrival order, and are handed to the handlers a bounded number per loop
// pass. A connection's data is read only once its OnConnected has run (which
// sets its line end), and only while the queue has room: a peer that sends
// faster than lines are handled waits in its socket, not in our memory, and a
// socket left unread reports nothing more, so nothing spins. A read takes from
// the socket only the lines the room holds, however short they are, so that
// what waits here (and what Drain must hand on at the end) stays bounded.
#include "framework/net/tcp_daemon.h"

#include <deque>
#include <map>
#include <utility>

#include "platform/error.h"
#include "framework/net/line_splitter.h"
#include "framework/net/on_unwind.h"
#include "platform/socket.h"
#include "platform/text.h"

namespace framework::net {
namespace {

constexpr size_t kReadChunk = 64 * 1024;
// Bytes cut and waiting for the handlers beyond which nothing more is read;
// a queued line counts kQueuedLineCost on top of its text.
constexpr size_t kQueueRoom = 256 * 1024;
constexpr size_t kQueuedLineCost = 64;
// Handler calls and accepts per loop pass: signals, the window and the other
// peers are served in between.
constexpr int kDeliveriesPerPass = 1024;
constexpr int kAcceptsPerPass = 64;
// How long accepting pauses when the system refuses (out of descriptors or
// buffers) though connections wait.
constexpr uint32_t kAcceptPauseMs = 100;
// Descriptors that connections leave free, so that the log and settings
// files can always be opened.
constexpr size_t kDescriptorReserve = 16;

}  // namespace

struct TcpDaemon::Impl {
  struct Connection {
    explicit Connection(platform::net::Socket s, size_t max_line) : socket(std::move(s)), splitter(max_line) {}
    platform::net::Socket socket;
    LineSplitter splitter;
    bool reading = false;  // its OnConnected has run
    bool unread = false;   // it reported data that waits for room in the queue
  };
  // What the handlers are told, in arrival order.
  struct Event {
    int32_t id;
    bool connected;  // OnConnected; else OnDataIn with text and eol
    bool eol;
    std::string text;
  };

  Impl(TcpDaemon& d, platform::EventLoop& l) : daemon(d), loop(l) { platform::net::RaiseDescriptorLimit(); }
  ~Impl() {
    if (pause_timer) loop.StopTimer(pause_timer);
  }

  void Open();
  void StopAccepting();
  void Retire();
  void Accept();
  bool RoomToAccept();
  void PauseAccepting();
  void Add(platform::net::Socket socket);
  void OnReadable(int32_t id);
  void Read(std::map<int32_t, Connection>::iterator it);
  void Queue(int32_t id, bool connected, bool eol, std::string_view text);
  bool QueueHasRoom() const { return queued < kQueueRoom; }
  void SchedulePass();
  void Pass();
  // Hands one event to its handler; false when the handler destroyed the
  // component (`alive`, the caller's watch on it, expired).
  bool Deliver(const std::weak_ptr<Impl*>& alive);
  bool DeliverAll();
  void Connected(int32_t id);

  TcpDaemon& daemon;
  platform::EventLoop& loop;
  platform::net::Session session;  // first in, last out
  int port = 0;
  int max_line_length = 8192;

  platform::net::Socket listener;  // also while not listening, until retired
  bool listening = false;
  bool accept_full = false;  // at the descriptor reserve: waits for a peer to leave
  platform::EventLoop::TimerId pause_timer = 0;
  size_t room = 0;  // descriptors we may still take, as last counted

  std::map<int32_t, Connection> connections;
  int32_t next_id = 1;
  std::deque<Event> events;
  size_t queued = 0;  // the cost of `events`
  std::deque<int32_t> unread;  // connections waiting for room, in turn
  bool pass_queued = false;
  bool retire_queued = false;
  bool drained = false;  // Drain() ran: nothing is read until the port opens again
  // Gone with the component: handlers may destroy it.
  std::shared_ptr<Impl*> self = std::make_shared<Impl*>(this);
  char buffer[kReadChunk];
};

void TcpDaemon::Impl::Open() {
  // On the port we listen on already, the socket and what waits on it stay.
  // Port 0 asks the system for a free port, a new one every time.
  if (!listener || port == 0 || port != listener.LocalPort()) {
    Retire();
    // Every local interface: IPv6 and IPv4 on one socket, IPv4 alone where
    // the system has no IPv6 (left out, or switched off).
    int error = 0;
    platform::net::Socket opened = platform::net::Socket::Listen(port, true, error);
    if (!opened && platform::net::FamilyUnavailable(error)) opened = platform::net::Socket::Listen(port, false, error);
    if (!opened)
      throw platform::SystemError(L"Cannot listen on port " + std::to_wstring(port) + L": " +
                                  platform::ErrorText(error));
    listener = std::move(opened);
    port = listener.LocalPort();
  }
  listening = true;
  drained = false;
  room = platform::net::FreeDescriptors();
  listener.Watch(loop, platform::net::Socket::Want::Accept, [this](int) { Accept(); });
}

void TcpDaemon::Impl::StopAccepting() {
  listening = false;
  accept_full = false;
  if (pause_timer) loop.StopTimer(std::exchange(pause_timer, 0));
  listener.Unwatch();
}

// Closing a listening socket resets the connections still waiting on it:
// those are taken first, as far as descriptors allow.
void TcpDaemon::Impl::Retire() {
  if (!listener || listening) return;
  for (;;) {
    if (!RoomToAccept()) break;
    int error = 0;
    platform::net::Socket accepted = listener.Accept(error);
    if (!accepted) break;
    Add(std::move(accepted));
  }
  listener = platform::net::Socket();
}

void TcpDaemon::Impl::Accept() {
  for (int i = 0; i < kAcceptsPerPass; ++i) {
    if (!RoomToAccept()) {
      // No accept asks for the next report: a peer that leaves resumes.
      accept_full = true;
      return;
    }
    int error = 0;
    platform::net::Socket accepted = listener.Accept(error);
    if (!accepted) {
      if (error) PauseAccepting();
      return;
    }
    Add(std::move(accepted));
  }
  // More may wait: the last accept asked for the next report, and the loop
  // serves the others first.
}

bool TcpDaemon::Impl::RoomToAccept() {
  if (room > 2 * kDescriptorReserve) return true;
  // Counted again near the reserve, where what others opened or gave back
  // since the last count matters.
  room = platform::net::FreeDescriptors();
  return room > kDescriptorReserve;
}

// The system refused though connections wait: retrying at once would spin.
void TcpDaemon::Impl::PauseAccepting() {
  room = 0;  // counted again before the next accept
  listener.Unwatch();
  pause_timer = loop.StartTimer(kAcceptPauseMs, [this] {
    pause_timer = 0;
    listener.Watch(loop, platform::net::Socket::Want::Accept, [this](int) { Accept(); });
  });
}

void TcpDaemon::Impl::Add(platform::net::Socket socket) {
  if (room != SIZE_MAX) --room;
  const int32_t id = next_id++;
  connections.emplace(std::piecewise_construct, std::forward_as_tuple(id),
                      std::forward_as_tuple(std::move(socket), static_cast<size_t>(max_line_length)));
  Queue(id, true, false, {});
}

void TcpDaemon::Impl::OnReadable(int32_t id) {
  auto it = connections.find(id);
  if (drained || it == connections.end() || it->second.unread) return;
  if (QueueHasRoom()) {
    Read(it);
  } else {
    it->second.unread = true;
    unread.push_back(id);
  }
}

// One read a turn: each connection gets its share.
void TcpDaemon::Impl::Read(std::map<int32_t, Connection>::iterator it) {
  const int32_t id = it->first;
  Connection& c = it->second;
  c.unread = false;
  int error = 0;
  long n = c.socket.Peek(buffer, sizeof buffer, error);
  if (n > 0) {
    // Only the lines the queue has room for leave the socket; the rest waits
    // there. Empty lines cost their place in the queue too.
    const size_t take = c.splitter.Fitting(std::string_view(buffer, static_cast<size_t>(n)), kQueueRoom - queued,
                                           kQueuedLineCost);
    n = c.socket.Receive(buffer, take, error);
  }
  const auto queue = [this, id](std::string_view text, bool eol) { Queue(id, false, eol, text); };
  if (n > 0) {
    c.splitter.Feed(std::string_view(buffer, static_cast<size_t>(n)), queue);
    return;
  }
  if (n < 0 && error == 0) return;  // nothing after all: the next report comes
  // Closed or reset by the peer: what is left is its last fragment.
  c.splitter.Flush(queue);
  connections.erase(it);
  if (room != SIZE_MAX) ++room;
  if (accept_full && listening) {
    accept_full = false;
    Accept();
  }
}

void TcpDaemon::Impl::Queue(int32_t id, bool connected, bool eol, std::string_view text) {
  events.push_back({id, connected, eol, std::string(text)});
  queued += text.size() + kQueuedLineCost;
  SchedulePass();
}

void TcpDaemon::Impl::SchedulePass() {
  if (pass_queued) return;
  pass_queued = true;
  loop.Post([alive = std::weak_ptr<Impl*>(self)] {
    if (auto impl = alive.lock()) (*impl)->Pass();
  });
}

void TcpDaemon::Impl::Pass() {
  pass_queued = false;
  const std::weak_ptr<Impl*> alive = self;
  // A handler that throws leaves the rest for the next pass, which the loop
  // runs once the error has been shown. A handler's nested loop runs passes
  // of its own meanwhile, so reception goes on under a message box.
  OnUnwind guard([this, &alive] {
    if (!alive.expired() && !events.empty()) SchedulePass();
  });
  for (int i = 0; i < kDeliveriesPerPass && !events.empty(); ++i)
    if (!Deliver(alive)) return;
  // Room again: the connections that wait read, one read each.
  for (size_t n = unread.size(); n > 0 && QueueHasRoom() && !unread.empty(); --n) {
    const int32_t id = unread.front();
    unread.pop_front();
    auto it = connections.find(id);
    if (it != connections.end() && it->second.unread) Read(it);
  }
  if (!events.empty()) SchedulePass();
}

bool TcpDaemon::Impl::Deliver(const std::weak_ptr<Impl*>& alive) {
  Event event = std::move(events.front());
  events.pop_front();
  queued -= event.text.size() + kQueuedLineCost;
  if (event.connected)
    Connected(event.id);
  else if (daemon.OnDataIn)
    daemon.OnDataIn(daemon, event.id, platform::SystemText(std::move(event.text)), event.eol);
  return !alive.expired();
}

bool TcpDaemon::Impl::DeliverAll() {
  const std::weak_ptr<Impl*> alive = self;
  while (!events.empty())
    if (!Deliver(alive)) return false;
  return true;
}

void TcpDaemon::Impl::Connected(int32_t id) {
  const std::weak_ptr<Impl*> alive = self;
  const auto start_reading = [this, &alive, id] {
    if (alive.expired() || drained) return;
    auto it = connections.find(id);
    if (it == connections.end() || it->second.reading) return;
    it->second.reading = true;
    it->second.socket.Watch(loop, platform::net::Socket::Want::Read, [this, id](int) { OnReadable(id); });
  };
  {
    OnUnwind guard(start_reading);
    if (daemon.OnConnected) daemon.OnConnected(daemon, id, 0, L"");
  }
  start_reading();
}

TcpDaemon::TcpDaemon(platform::EventLoop& loop) : impl_(std::make_unique<Impl>(*this, loop)) {}

TcpDaemon::~TcpDaemon() = default;

bool TcpDaemon::Listening() const { return impl_->listening; }

void TcpDaemon::SetListening(bool listening) {
  Impl& d = *impl_;
  if (listening == d.listening) return;
  if (listening) {
    d.Open();
    return;
  }
  d.StopAccepting();
  if (!d.listener || d.retire_queued) return;
  // Kept until the end of this pass: listening again on the same port (the
  // settings dialog closing) keeps it and what waits on it.
  d.retire_queued = true;
  d.loop.Post([alive = std::weak_ptr<Impl*>(d.self)] {
    if (auto impl = alive.lock()) {
      (*impl)->retire_queued = false;
      (*impl)->Retire();
    }
  });
}

int TcpDaemon::LocalPort() const { return impl_->port; }

void TcpDaemon::SetLocalPort(int port) {
  if (port < 0 || port > 65535) throw platform::SystemError(L"Invalid port number " + std::to_wstring(port) + L".");
  impl_->port = port;
}

int TcpDaemon::DefaultMaxLineLength() const { return impl_->max_line_length; }

void TcpDaemon::SetDefaultMaxLineLength(int length) {
  if (length < 1) throw platform::SystemError(L"Invalid line length " + std::to_wstring(length) + L".");
  impl_->max_line_length = length;
}

std::string TcpDaemon::EOL(int32_t connection_id) const {
  auto it = impl_->connections.find(connection_id);
  return it == impl_->connections.end() ? std::string() : it->second.splitter.Terminator();
}

void TcpDaemon::SetEOL(int32_t connection_id, const std::string& eol) {
  auto it = impl_->connections.find(connection_id);
  if (it != impl_->connections.end()) it->second.splitter.SetTerminator(eol);
}

int TcpDaemon::ConnectionCount() const { return static_cast<int>(impl_->connections.size()); }

void TcpDaemon::Drain() {
  Impl& d = *impl_;
  d.StopAccepting();
  d.listener = platform::net::Socket();
  d.drained = true;
  d.unread.clear();
  for (auto& [id, c] : d.connections) {
    c.socket.Unwatch();
    c.unread = false;
  }
  // A handler that throws leaves the rest queued for the next Drain.
  if (!d.DeliverAll()) return;
  for (auto& [id, c] : d.connections)
    c.splitter.Flush([&d, id = id](std::string_view text, bool eol) { d.Queue(id, false, eol, text); });
  if (!d.DeliverAll()) return;
  d.connections.clear();
}

}  // namespace framework::net
