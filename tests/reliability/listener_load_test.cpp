// The real listener under load: many connections at once, and connections
// that drop and come back at random. Every complete line is logged and shown
// exactly once, in order within its connection.
#include "tests/reliability/listener_fixture.h"

namespace reliability {
namespace {

using LoadTest = ListenerTest;

TEST_F(LoadTest, AThousandConcurrentConnectionsLoseNoLine) {
  loadgen::Plan plan;
  plan.port = listener().port();
  plan.streams = 1000;
  plan.lines = 20;
  plan.line_size = 64;
  const uint64_t before = listener().LogSize();
  const loadgen::SendReport sent = loadgen::Send(plan);
  ASSERT_EQ(sent.complete_lines, 20000u);
  ASSERT_TRUE(listener().WaitForLogSize(before + loadgen::LogBytes(sent, plan.line_size), 60s));

  const loadgen::Tally logged = Tally(loadgen::ReceivedTexts(listener().LogPath()), plan);
  EXPECT_TRUE(logged.Clean()) << logged.Describe();
  EXPECT_EQ(logged.complete, 20000u);
  ASSERT_TRUE(testing_support::Eventually([&] { return MemoLines().size() >= 20000; }, 10s));
  const loadgen::Tally shown = Tally(MemoLines(), plan);
  EXPECT_TRUE(shown.Clean()) << shown.Describe();
  EXPECT_TRUE(AnswersANewConnection());
}

TEST_F(LoadTest, ConnectionsDroppingAtRandomLoseAndRepeatNoCompleteLine) {
  loadgen::Plan plan;
  plan.port = listener().port();
  plan.streams = 50;
  plan.lines = 1000;  // 50,000 lines
  plan.line_size = 80;
  plan.drop_chance = 0.01;  // about 500 reconnections, half of them in mid-line
  plan.seed = 7;
  const uint64_t before = listener().LogSize();
  const loadgen::SendReport sent = loadgen::Send(plan);
  ASSERT_EQ(sent.complete_lines, 50000u);
  ASSERT_GT(sent.connections, 300u);
  ASSERT_GT(sent.cut_lines, 100u);
  ASSERT_TRUE(listener().WaitForLogSize(before + loadgen::LogBytes(sent, plan.line_size), 60s));

  const loadgen::Tally logged = Tally(loadgen::ReceivedTexts(listener().LogPath()), plan);
  EXPECT_TRUE(logged.Clean()) << logged.Describe();
  EXPECT_EQ(logged.complete, 50000u);
  // The half line a dropped connection leaves behind is logged as what it is.
  EXPECT_EQ(logged.fragments, sent.cut_lines);
  EXPECT_TRUE(AnswersANewConnection());
}

}  // namespace
}  // namespace reliability
