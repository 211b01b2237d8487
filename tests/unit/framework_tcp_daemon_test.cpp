// The listening component with real sockets on loopback, driven by the loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "platform/error.h"
#include "framework/net/tcp_daemon.h"
#include "platform/text.h"
#include "framework/forms/forms.h"
#include "tests/support/answered_boxes.h"
#include "tests/support/loopback.h"

using namespace std::chrono_literals;
using testing_support::LoopbackSocket;

namespace {

class TcpDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon_.OnConnected = [this](framework::net::TcpDaemon& d, int32_t id, int32_t status, const std::wstring&) {
      events_.push_back("connected " + std::to_string(id) + " " + std::to_string(status));
      d.SetEOL(id, "\n");
      if (on_connected_) on_connected_(id);
    };
    daemon_.OnDataIn = [this](framework::net::TcpDaemon&, int32_t id, const platform::SystemText& text, bool eol) {
      events_.push_back(std::to_string(id) + (eol ? " line " : " piece ") + platform::ToUtf8(text.Wide()));
      if (on_data_) on_data_(id, text.Wide());
    };
    daemon_.SetLocalPort(0);
    daemon_.SetListening(true);
  }
  LoopbackSocket& Connect(int port = 0) {
    clients_.push_back(LoopbackSocket::Connect(static_cast<uint16_t>(port ? port : daemon_.LocalPort())));
    EXPECT_TRUE(clients_.back().ok());
    return clients_.back();
  }
  // Stops and starts listening on `port`, as the window does when its
  // settings dialog closes, without serving the loop in between.
  void Reopen(int port) {
    daemon_.SetListening(false);
    daemon_.SetLocalPort(port);
    daemon_.SetListening(true);
  }
  size_t Count(const std::string& event) const { return std::count(events_.begin(), events_.end(), event); }
  static void Send(LoopbackSocket& client, const std::string& bytes) { ASSERT_TRUE(client.Send(bytes)); }

  // Serves the loop until `done` holds; false after five seconds.
  bool Serve(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop_.WaitAndServe(20);
    }
    return true;
  }
  bool ServeUntilEvents(size_t count) {
    return Serve([&] { return events_.size() >= count; });
  }

  platform::EventLoop& loop_ = platform::EventLoop::Current();
  framework::net::TcpDaemon daemon_{loop_};
  std::vector<std::string> events_;
  std::list<LoopbackSocket> clients_;  // a list: references to them stay valid
  std::function<void(int32_t)> on_connected_;
  std::function<void(int32_t, const std::wstring&)> on_data_;
};

}  // namespace

TEST_F(TcpDaemonTest, ConnectsBeforeDataAndKeepsLineOrder) {
  ASSERT_GT(daemon_.LocalPort(), 0);
  LoopbackSocket& a = Connect();
  Send(a, "ABC123\nsecond\nspl");
  ASSERT_TRUE(ServeUntilEvents(3));
  Send(a, "it\r\n" + std::string(20000, 'x') + "\n");
  ASSERT_TRUE(ServeUntilEvents(7));
  EXPECT_EQ(events_, (std::vector<std::string>{"connected 1 0", "1 line ABC123", "1 line second", "1 line split\r",
                                               "1 piece " + std::string(8192, 'x'), "1 piece " + std::string(8192, 'x'),
                                               "1 line " + std::string(3616, 'x')}));
  EXPECT_EQ(daemon_.EOL(1), "\n");
  EXPECT_EQ(daemon_.ConnectionCount(), 1);
}

TEST_F(TcpDaemonTest, BytesThatAreNotUtf8ArriveUnchanged) {
  std::string received;
  on_data_ = [&](int32_t, const std::wstring& text) { received = platform::ToSystemText(text); };
  Send(Connect(), "\xC0\xCC\xB9\xCC \xEA\xB0\x80\xFF\n");
  ASSERT_TRUE(ServeUntilEvents(2));
  EXPECT_EQ(received, "\xC0\xCC\xB9\xCC \xEA\xB0\x80\xFF");
}

TEST_F(TcpDaemonTest, PeersInterleaveAndAResetDisturbsNoOther) {
  LoopbackSocket& a = Connect();
  LoopbackSocket& b = Connect();
  LoopbackSocket& rude = Connect();
  ASSERT_TRUE(ServeUntilEvents(3));
  Send(a, "a1\n");
  ASSERT_TRUE(ServeUntilEvents(4));
  Send(b, "b1\n");
  ASSERT_TRUE(ServeUntilEvents(5));
  Send(rude, "half a li");
  Send(a, "a2\n");
  ASSERT_TRUE(ServeUntilEvents(6));
  rude.Reset();
  ASSERT_TRUE(Serve([&] { return daemon_.ConnectionCount() == 2; }));
  Send(b, "b2\n");
  ASSERT_TRUE(Serve([&] { return events_.back() == "2 line b2"; }));
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "1 line a1"), 1);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "1 line a2"), 1);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "2 line b1"), 1);
}

TEST_F(TcpDaemonTest, APeerThatClosesHandsOnItsLastFragment) {
  LoopbackSocket& a = Connect();
  Send(a, "done\nno line end");
  a.ShutdownSend();
  ASSERT_TRUE(ServeUntilEvents(1));
  ASSERT_TRUE(Serve([&] { return daemon_.ConnectionCount() == 0; }));
  EXPECT_EQ(events_, (std::vector<std::string>{"connected 1 0", "1 line done", "1 piece no line end"}));
  Connect();
  ASSERT_TRUE(ServeUntilEvents(4));
  EXPECT_EQ(events_.back(), "connected 2 0");
}

TEST_F(TcpDaemonTest, ABusyPortFailsNamingThePort) {
  framework::net::TcpDaemon other(loop_);
  other.SetLocalPort(daemon_.LocalPort());
  try {
    other.SetListening(true);
    FAIL() << "a second listener took the port";
  } catch (const platform::SystemError& e) {
    EXPECT_NE(e.Message().find(std::to_wstring(daemon_.LocalPort())), std::wstring::npos);
  }
  EXPECT_FALSE(other.Listening());

  for (int bad : {-1, 65536}) EXPECT_THROW(other.SetLocalPort(bad), platform::SystemError);
  EXPECT_NO_THROW(other.SetLocalPort(65535));
}

TEST_F(TcpDaemonTest, StoppingKeepsConnectionsAndStartingReopensThePort) {
  LoopbackSocket& a = Connect();
  ASSERT_TRUE(ServeUntilEvents(1));
  const int port = daemon_.LocalPort();
  daemon_.SetListening(false);
  daemon_.SetListening(false);  // never fails
  EXPECT_FALSE(daemon_.Listening());

  // The port closes at the end of the loop's pass.
  loop_.ProcessMessages();
  EXPECT_FALSE(LoopbackSocket::Connect(static_cast<uint16_t>(port)).ok());

  Send(a, "still open\n");
  ASSERT_TRUE(ServeUntilEvents(2));
  EXPECT_EQ(events_.back(), "1 line still open");

  // The same port again at once, though the old connection lives on.
  daemon_.SetListening(true);
  EXPECT_EQ(daemon_.LocalPort(), port);
  Send(Connect(), "new\n");
  ASSERT_TRUE(ServeUntilEvents(4));
  EXPECT_EQ(events_.back(), "2 line new");
}

// Port 0 asks the system for a free port, a new one at every opening.
TEST_F(TcpDaemonTest, PortZeroTakesAFreshPortEveryTime) {
  const int first = daemon_.LocalPort();
  Reopen(0);
  const int second = daemon_.LocalPort();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  Send(Connect(second), "on the new port\n");
  ASSERT_TRUE(ServeUntilEvents(2));
  EXPECT_EQ(events_.back(), "1 line on the new port");
  EXPECT_FALSE(LoopbackSocket::Connect(static_cast<uint16_t>(first)).ok());
}

// The end of reception: what was taken is handed on, lines and unfinished
// lines, and nothing more is taken.
TEST_F(TcpDaemonTest, DrainHandsOnEverythingTakenAndTakesNothingMore) {
  // The quiet peer's unfinished line is taken with the line before it: the
  // order in which the system reports the two peers does not matter.
  LoopbackSocket& quiet = Connect();
  Send(quiet, "first\nno line end");
  ASSERT_TRUE(ServeUntilEvents(2));
  LoopbackSocket& busy = Connect();
  std::string lines;
  for (int i = 0; i < 3000; ++i) lines += "line " + std::to_string(i) + "\n";
  Send(busy, lines);
  // Its first line ends reception, the others still waiting.
  bool drained = false;
  on_data_ = [&](int32_t id, const std::wstring&) {
    if (id != 2 || std::exchange(drained, true)) return;
    daemon_.Drain();
  };
  ASSERT_TRUE(Serve([&] { return drained; }));

  std::vector<std::string> expected = {"connected 1 0", "1 line first", "connected 2 0"};
  for (int i = 0; i < 3000; ++i) expected.push_back("2 line line " + std::to_string(i));
  expected.push_back("1 piece no line end");  // as when its peer closes
  EXPECT_EQ(events_, expected);
  EXPECT_EQ(daemon_.ConnectionCount(), 0);
  EXPECT_FALSE(daemon_.Listening());

  // Nothing is read or accepted afterwards.
  quiet.Send("late\n");
  EXPECT_FALSE(LoopbackSocket::Connect(static_cast<uint16_t>(daemon_.LocalPort())).ok());
  for (int i = 0; i < 5; ++i) loop_.WaitAndServe(10);
  EXPECT_EQ(events_.size(), expected.size());
}

// A read takes from the socket only the lines the queue has room for, so
// that what an end must hand on stays bounded however short the lines are.
TEST_F(TcpDaemonTest, WhatWaitsStaysBoundedHoweverShortTheLines) {
  LoopbackSocket& flood = Connect();
  size_t lines = 0;
  on_data_ = [&](int32_t, const std::wstring&) { ++lines; };
  Send(flood, std::string(64 * 1024, '\n'));
  ASSERT_TRUE(Serve([&] { return lines > 0; }));
  const size_t handed_on = lines;
  daemon_.Drain();
  // 256 KiB of queue at 64 bytes an empty line: about 4,000, not all 65,536.
  EXPECT_LT(lines - handed_on, 8192u);
}

TEST_F(TcpDaemonTest, HandlersMayStopListeningOrRunANestedLoop) {
  // Stopping inside OnConnected: the connection itself goes on.
  on_connected_ = [&](int32_t) { daemon_.SetListening(false); };
  LoopbackSocket& a = Connect();
  Send(a, "one\ntwo\nthree\n");
  // A nested loop inside a handler (a modal box) must not reorder lines.
  bool nested = false;
  on_data_ = [&](int32_t, const std::wstring& text) {
    if (text != L"one" || nested) return;
    nested = true;
    Send(a, "four\n");
    for (int i = 0; i < 10; ++i) loop_.WaitAndServe(10);
  };
  ASSERT_TRUE(ServeUntilEvents(5));
  EXPECT_EQ(events_, (std::vector<std::string>{"connected 1 0", "1 line one", "1 line two", "1 line three",
                                               "1 line four"}));
  EXPECT_FALSE(daemon_.Listening());
}

TEST_F(TcpDaemonTest, AThrowingHandlerLosesNoLines) {
  on_data_ = [&](int32_t, const std::wstring& text) {
    if (text == L"bad") throw platform::SystemError(L"handler failed");
  };
  LoopbackSocket& a = Connect();
  Send(a, "bad\nafter\n");
  a.ShutdownSend();
  // The failure is shown once, as a form's loop shows it (on Windows the
  // loop's window shows it itself), and the loop goes on.
  testing_support::AnsweredBoxes boxes;
  for (int i = 0; i < 250 && (events_.size() < 3 || daemon_.ConnectionCount() > 0); ++i) {
    try {
      loop_.WaitAndServe(20);
    } catch (const std::exception& e) {
      framework::forms::ShowException(e);
    }
  }
  EXPECT_EQ(events_, (std::vector<std::string>{"connected 1 0", "1 line bad", "1 line after"}));
  EXPECT_EQ(boxes.Count(), 1);
}

TEST_F(TcpDaemonTest, RunningOutOfDescriptorsPausesAcceptingThenRecovers) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no per-process descriptor limit to run out of";
#else
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // One connection served first: the sanitizers' checks of what the loop
  // calls are made now, while they can still open what they need.
  Connect();
  ASSERT_TRUE(ServeUntilEvents(1));
  // A client socket made beforehand; then no descriptor is left for accept.
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(daemon_.LocalPort()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Only locals while no descriptor is left: the sanitizers' checks need some.
  platform::EventLoop& loop = loop_;
  const std::vector<std::string>& events = events_;
  rlimit tight = saved;
  tight.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> fillers;
  for (int fd; (fd = dup(0)) >= 0;) fillers.push_back(fd);

  const int connected = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  for (int i = 0; i < 5; ++i) loop.WaitAndServe(10);
  const bool accepted = events.size() > 1;

  for (int fd : fillers) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(connected, 0);
  EXPECT_FALSE(accepted);
  ASSERT_TRUE(ServeUntilEvents(2));
  const std::string late = "late\n";
  EXPECT_EQ(send(client, late.data(), late.size(), MSG_NOSIGNAL), static_cast<ssize_t>(late.size()));
  ASSERT_TRUE(ServeUntilEvents(3));
  EXPECT_EQ(events_.back(), "2 line late");
  close(client);
#endif
}

// Connections that wait on the port to be accepted survive its re-opening:
// on the same number the socket is kept, on a new one what waits on the old
// socket is taken before it closes.
TEST_F(TcpDaemonTest, ReopeningThePortLosesNoConnectionThatWaits) {
  for (const bool same_port : {true, false}) {
    SCOPED_TRACE(same_port ? "same port" : "new port");
    events_.clear();
    const int old_port = daemon_.LocalPort();
    // Connected and sent, but not accepted yet: the loop is not served.
    for (int i = 0; i < 5; ++i) Send(Connect(), "waiting " + std::to_string(i) + "\n");
    LoopbackSocket spare = LoopbackSocket::Bind();  // a free port for the new number
    const int new_port = same_port ? old_port : spare.port();
    spare.Close();
    Reopen(new_port);
    ASSERT_EQ(daemon_.LocalPort(), new_port);
    ASSERT_TRUE(Serve([&] { return events_.size() >= 10; })) << events_.size() << " events";
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(std::count_if(events_.begin(), events_.end(),
                              [&](const std::string& e) { return e.find(" line waiting " + std::to_string(i)) != e.npos; }),
                1);
    if (!same_port) {
      EXPECT_FALSE(LoopbackSocket::Connect(static_cast<uint16_t>(old_port)).ok());
    }
    Send(Connect(new_port), "after\n");
    ASSERT_TRUE(Serve([&] { return !events_.empty() && events_.back().find(" line after") != std::string::npos; }));
    clients_.clear();
  }
}

// Windows does not let a port be bound again while connections accepted on a
// socket bound with SO_EXCLUSIVEADDRUSE remain (Wine does not show this; the
// socket options are chosen for it).
TEST_F(TcpDaemonTest, ThePortOpensAgainWhilePeersStayConnected) {
  const int first = daemon_.LocalPort();
  LoopbackSocket& stays = Connect();
  ASSERT_TRUE(ServeUntilEvents(1));
  LoopbackSocket spare = LoopbackSocket::Bind();
  const int second = spare.port();
  spare.Close();
  Reopen(second);
  loop_.ProcessMessages();
  ASSERT_NO_THROW(Reopen(first));
  Send(stays, "still here\n");
  Send(Connect(first), "back on the first port\n");
  ASSERT_TRUE(Serve([&] { return Count("1 line still here") == 1 && events_.size() >= 4; })) << events_.size();
  EXPECT_EQ(events_.back(), "2 line back on the first port");
}

TEST_F(TcpDaemonTest, ListensOnIPv6AsWellAsIPv4) {
  LoopbackSocket v6 = LoopbackSocket::Connect(static_cast<uint16_t>(daemon_.LocalPort()), "::1");
  if (!v6.ok() && !LoopbackSocket::Bind(0, "::1").ok()) GTEST_SKIP() << "this system has no IPv6 loopback";
  ASSERT_TRUE(v6.ok());
  Send(v6, "over IPv6\n");
  ASSERT_TRUE(ServeUntilEvents(2));
  Send(Connect(), "over IPv4\n");
  ASSERT_TRUE(ServeUntilEvents(4));
  EXPECT_EQ(events_, (std::vector<std::string>{"connected 1 0", "1 line over IPv6", "connected 2 0", "2 line over IPv4"}));
}

// A peer that floods gets its turn like everyone else: whatever else the loop
// has to do (a queued call here; a signal, the window, other peers in the
// programs) runs long before its lines are all handled.
TEST_F(TcpDaemonTest, AFloodingPeerLeavesTheLoopFreeForTheRest) {
  constexpr size_t kLines = 1 << 20;
  LoopbackSocket& flood = Connect();
  size_t lines = 0;
  on_data_ = [&](int32_t, const std::wstring&) { ++lines; };
  std::thread sender([&flood] { flood.Send(std::string(kLines, '\n')); });
  ASSERT_TRUE(Serve([&] { return lines > 0; }));
  const size_t lines_when_queued = lines;
  size_t lines_when_served = 0;
  loop_.Post([&] { lines_when_served = lines; });
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (lines < kLines && std::chrono::steady_clock::now() < end) loop_.WaitAndServe(20);
  sender.join();
  EXPECT_EQ(lines, kLines);
  ASSERT_GT(lines_when_served, 0u);
  EXPECT_LT(lines_when_served - lines_when_queued, kLines / 20) << "the queued call waited behind the flood";
}

TEST_F(TcpDaemonTest, AtTheDescriptorLimitItKeepsAReserveAndWaitsForPeersToLeave) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no per-process descriptor limit to run out of";
#else
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  int open_now = 0;
  for (int fd = 0; fd < 4096; ++fd) open_now += fcntl(fd, F_GETFD) != -1;
  // Room for a few connections beyond the reserve; the peers' own sockets
  // are made first.
  std::vector<LoopbackSocket> peers(12);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(open_now + 12 + 16 + 4);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  daemon_.SetListening(false);
  daemon_.SetListening(true);  // counts the descriptors left
  for (size_t i = 0; i < peers.size(); ++i) {
    peers[i] = LoopbackSocket::Connect(static_cast<uint16_t>(daemon_.LocalPort()));
    ASSERT_TRUE(peers[i].ok());
    Send(peers[i], "peer " + std::to_string(i) + "\n");
  }
  for (int i = 0; i < 20; ++i) loop_.WaitAndServe(10);
  const size_t accepted = static_cast<size_t>(std::count_if(
      events_.begin(), events_.end(), [](const std::string& e) { return e.rfind("connected", 0) == 0; }));
  // The reserve is left for the files: the log opens line after line.
  bool files_open = true;
  for (int i = 0; i < 8; ++i) {
    const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    files_open = files_open && fd >= 0;
    if (fd >= 0) close(fd);
  }
  // Peers that leave make room for those that wait.
  for (size_t i = 0; i < peers.size(); ++i) peers[i].Close();
  const bool all_served = Serve([&] {
    return std::count_if(events_.begin(), events_.end(),
                         [](const std::string& e) { return e.find(" line peer ") != e.npos; }) == 12;
  });
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_GT(accepted, 0u);
  EXPECT_LT(accepted, peers.size());
  EXPECT_TRUE(files_open);
  EXPECT_TRUE(all_served) << events_.size() << " events";
#endif
}
