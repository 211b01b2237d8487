// Hostile peers against the real listener: endless lines, NUL bytes, bytes
// that are no text, resets, half-closed and idle connections, and storms of
// connections that close at once. The listener's memory and descriptors stay
// bounded, and a well-behaved peer sending at the same time loses nothing.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <thread>

#include "tests/reliability/listener_fixture.h"

namespace reliability {
namespace {

using testing_support::ConnectLoopback;
using testing_support::SendAll;

using HostileTest = ListenerTest;

void Reset(int fd) {
  const linger abort_on_close = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  close(fd);
}

size_t Count(const std::vector<std::string>& texts, const std::string& text) {
  return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

TEST_F(HostileTest, EndlessLinesAreCutIntoPiecesAndMemoryStaysBounded) {
  const long rss_before = listener().MemoryKb("VmRSS");

  // 8192 bytes without LF, a few at a time: one piece as soon as the limit is reached.
  const int trickle = ConnectLoopback(listener().port());
  for (int i = 0; i < 8; ++i) SendAll(trickle, std::string(1024, 'a'));
  ASSERT_TRUE(LogHas(std::string(8192, 'a')));

  // 10 MB without any LF: 1280 pieces of 8192, nothing held back.
  const int flood = ConnectLoopback(listener().port());
  const std::string block(1 << 20, 'b');
  for (int i = 0; i < 10; ++i) SendAll(flood, block);
  ASSERT_TRUE(testing_support::Eventually(
      [&] { return Count(loadgen::ReceivedTexts(listener().LogPath()), std::string(8192, 'b')) == 1280; }, 60s));
  EXPECT_TRUE(AnswersANewConnection());

  // The 10 MB pass through: a connection holds at most its unfinished piece
  // (the terminal memo keeps no copy of its lines).
  [[maybe_unused]] const long grown_kb = listener().MemoryKb("VmRSS") - rss_before;
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's quarantine keeps freed blocks
  EXPECT_LT(grown_kb, 8 * 1024) << "RSS grew by " << grown_kb << " KiB for 10 MiB received";
#endif
  close(trickle);
  close(flood);
}

// A connection keeps only the unfinished line it holds: 64 KiB without a line
// end leave nothing held (eight pieces of 8192 bytes), and nothing stays once
// the peers are gone.
TEST_F(HostileTest, AThousandConnectionsThatSentLongPiecesHoldNoMemoryForThem) {
  const long rss_before = listener().MemoryKb("VmRSS");
  std::vector<int> peers;
  for (int i = 0; i < 1000; ++i) {
    peers.push_back(ConnectLoopback(listener().port()));
    ASSERT_GE(peers.back(), 0);
    SendAll(peers.back(), std::string(64 * 1024, 'm'));
  }
  ASSERT_TRUE(testing_support::Eventually(
      [&] { return Count(loadgen::ReceivedTexts(listener().LogPath()), std::string(8192, 'm')) == 8000; }, 60s));
  [[maybe_unused]] const long held_kb = listener().MemoryKb("VmRSS") - rss_before;
  for (int fd : peers) close(fd);
  ASSERT_TRUE(testing_support::Eventually([&] { return listener().OpenDescriptors() < 100; }, 30s));
  [[maybe_unused]] const long after_kb = listener().MemoryKb("VmRSS") - rss_before;
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's quarantine keeps freed blocks
  EXPECT_LT(held_kb, 16 * 1024) << "1000 connections hold " << held_kb << " KiB";
  EXPECT_LT(after_kb, 8 * 1024) << after_kb << " KiB stayed after the peers left";
#endif
}

// SIGTERM ends the listener at once, however much its peers send.
TEST_F(HostileTest, SigtermUnderAFloodEndsTheListenerPromptly) {
  std::vector<int> peers;
  std::vector<std::thread> senders;
  for (int i = 0; i < 20; ++i) {
    peers.push_back(ConnectLoopback(listener().port()));
    ASSERT_GE(peers.back(), 0);
    senders.emplace_back([fd = peers.back()] {
      try {
        SendAll(fd, std::string(1 << 20, '\n'));
      } catch (const std::exception&) {
        // The listener went away in the middle.
      }
    });
  }
  ASSERT_TRUE(testing_support::Eventually([&] { return listener().LogSize() > 1000000; }, 30s));
  const auto start = std::chrono::steady_clock::now();
  listener().child().Signal(SIGTERM);
  const std::optional<int> code = listener().child().Wait(30s);
  const auto took = std::chrono::steady_clock::now() - start;
  for (int fd : peers) shutdown(fd, SHUT_RDWR);
  for (std::thread& t : senders) t.join();
  for (int fd : peers) close(fd);
  EXPECT_EQ(code, std::optional<int>(0));
  EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

TEST_F(HostileTest, NulBytesInvalidTextAndResetsDisturbNoOtherPeer) {
  loadgen::Plan plan;
  plan.port = listener().port();
  plan.streams = 10;
  plan.lines = 2000;
  plan.line_size = 100;
  loadgen::SendReport sent;
  std::thread good([&] { sent = loadgen::Send(plan); });

  const int nul = ConnectLoopback(listener().port());
  SendAll(nul, std::string("before\0after\n\0\nend\n", 19));
  const int bytes = ConnectLoopback(listener().port());
  const std::string not_text = "\xff\xfe\xc3(\xe2\x82 \xed\xa0\x80 \xf4\x90\x80\x80";
  SendAll(bytes, not_text + "\n");
  for (int i = 0; i < 50; ++i) {
    const int rude = ConnectLoopback(listener().port());
    SendAll(rude, "reset in the middle of a li");
    Reset(rude);
  }
  good.join();

  // Two peers' lines reach the log in either order: wait for both.
  ASSERT_TRUE(LogHas("end"));
  ASSERT_TRUE(LogHas(not_text));
  const auto texts = loadgen::ReceivedTexts(listener().LogPath());
  EXPECT_EQ(Count(texts, "before"), 1u);  // cut at the NUL
  EXPECT_EQ(Count(texts, ""), 1u);        // a line that is only a NUL
  // Bytes that are not UTF-8 reach the log as they came.
  EXPECT_EQ(Count(texts, not_text), 1u);
  ASSERT_TRUE(testing_support::Eventually(
      [&] { return Tally(loadgen::ReceivedTexts(listener().LogPath()), plan).complete == 20000; }, 30s));
  const loadgen::Tally logged = Tally(loadgen::ReceivedTexts(listener().LogPath()), plan);
  EXPECT_EQ(logged.lost + logged.duplicated + logged.reordered, 0u) << logged.Describe();
  EXPECT_TRUE(MemoHas("before"));
  // The memo shows them by value.
  EXPECT_TRUE(MemoHas(R"(\xff\xfe\xc3(\xe2\x82 \xed\xa0\x80 \xf4\x90\x80\x80)"));
  close(nul);
  close(bytes);
  EXPECT_TRUE(AnswersANewConnection());
}

TEST_F(HostileTest, HalfClosedIdleAndStormingConnectionsLeakNoDescriptor) {
  const int baseline = listener().OpenDescriptors();

  // Half-closed: the peer ends its sending side in mid-line and stays.
  const int half = ConnectLoopback(listener().port());
  SendAll(half, "half a line");
  shutdown(half, SHUT_WR);
  EXPECT_TRUE(LogHas("half a line"));  // the last fragment of a finished stream

  // Idle: connected, never sending.
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) idle.push_back(ConnectLoopback(listener().port()));
  EXPECT_TRUE(AnswersANewConnection());

  // Storms: connect and close at once, half of them by reset.
  for (int i = 0; i < 3000; ++i) {
    const int fd = ConnectLoopback(listener().port());
    ASSERT_GE(fd, 0) << "connection " << i << " refused";
    if (i % 2) Reset(fd); else close(fd);
  }
  EXPECT_TRUE(AnswersANewConnection());
  for (int fd : idle) close(fd);
  close(half);

  // Every connection's descriptor is given back once its peer is gone.
  EXPECT_TRUE(testing_support::Eventually([&] { return listener().OpenDescriptors() <= baseline + 1; }, 30s))
      << listener().OpenDescriptors() << " descriptors open, " << baseline << " at start";
  EXPECT_TRUE(listener().child().Running());
}

}  // namespace
}  // namespace reliability
