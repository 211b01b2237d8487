// The environment dialog opened and closed again and again while peers keep
// connecting and sending: closing it re-opens the port, and no connection
// waiting on it may be refused or reset for that.
#include <atomic>
#include <thread>

#include "tests/reliability/listener_fixture.h"

namespace reliability {
namespace {

using testing_support::ConnectLoopback;
using testing_support::SendAll;

class ReopenTest : public ListenerTest {
 protected:
  void SetUp() override { Start({}, /*terminal=*/true); }
};

TEST_F(ReopenTest, ClosingTheDialogLosesNoLineAndRefusesNoConnection) {
  // Each stream sends its lines 50 to a connection, one connection after another.
  loadgen::Plan plan;
  plan.streams = 20;
  plan.lines = 5000;
  constexpr uint64_t kPerConnection = 50;
  std::atomic<int> refused{0};
  std::atomic<bool> sending{true};
  std::vector<std::thread> streams;
  for (int s = 0; s < plan.streams; ++s) {
    streams.emplace_back([&, s] {
      for (uint64_t n = 0, c = 0; n < plan.lines; ++c) {
        const int fd = ConnectLoopback(listener().port());
        if (fd < 0) {
          ++refused;
          continue;
        }
        std::string lines;
        for (uint64_t i = 0; i < kPerConnection; ++i, ++n)
          lines += loadgen::NumberedLine(static_cast<uint32_t>(s), static_cast<uint32_t>(c), n, plan.line_size);
        SendAll(fd, lines);
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  std::thread done([&] {
    for (std::thread& t : streams) t.join();
    sending = false;
  });
  // The terminal is read as a user's would be, so that it never fills.
  testing_support::ChildProcess& terminal = listener().child();
  int cycles = 0;
  for (; sending || cycles < 10; ++cycles) {
    terminal.Type("env");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    terminal.Screen();
    terminal.Type("close");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    terminal.Screen();
  }
  done.join();

  EXPECT_EQ(refused, 0);
  ASSERT_TRUE(testing_support::Eventually(
      [&] {
        terminal.Screen();
        return Tally(loadgen::ReceivedTexts(listener().LogPath()), plan).complete == 100000;
      },
      60s))
      << Tally(loadgen::ReceivedTexts(listener().LogPath()), plan).Describe() << " after " << cycles << " cycles";
  const loadgen::Tally logged = Tally(loadgen::ReceivedTexts(listener().LogPath()), plan);
  EXPECT_TRUE(logged.Clean()) << logged.Describe();
  // Every close re-opened the port, and said so.
  const std::string log = testing_support::ReadFile(listener().LogPath());
  size_t notices = 0;
  for (size_t at = 0; (at = log.find(" Port Listening!!!\r\n", at)) != std::string::npos; ++at) ++notices;
  EXPECT_EQ(notices, static_cast<size_t>(cycles) + 1);
  EXPECT_TRUE(AnswersANewConnection());
}

}  // namespace
}  // namespace reliability
