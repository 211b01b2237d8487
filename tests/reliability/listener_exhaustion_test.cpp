// The real listener when resources run out: descriptors, the log folder and
// file, and room for the log. Lines still reach the memo, the process lives,
// and logging resumes where it can: appending never re-creates a file that is
// gone.
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "tests/reliability/listener_fixture.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using testing_support::ConnectLoopback;
using testing_support::SendAll;

class ExhaustionTest : public ListenerTest {
 protected:
  void SendLine(const std::string& text) {
    const int fd = ConnectLoopback(listener().port());
    ASSERT_GE(fd, 0);
    SendAll(fd, text + "\n");
    close(fd);
  }

  bool LogLacks(const std::string& text) {
    const auto texts = loadgen::ReceivedTexts(listener().LogPath());
    return std::find(texts.begin(), texts.end(), text) == texts.end();
  }

  fs::path LogFolder() { return fs::path(listener().app_folder()) / "Log"; }
};

// More peers than the usual soft limit of 1024 descriptors, each sending 20
// lines and holding its connection.
class DescriptorTest : public ExhaustionTest {
 protected:
  static constexpr int kPeers = 1100;
  static constexpr int kLinesEach = 20;

  void SetUp() override {
    // This side needs a descriptor per peer too.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 2 * kPeers + 100)
      GTEST_SKIP() << "the hard limit of " << limit.rlim_max << " descriptors is too low for the peers";
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  void TearDown() override {
    for (int fd : peers_) close(fd);
  }

  // Starts the listener under `nofile` (prlimit's SOFT:HARD).
  void StartWithLimit(const std::string& nofile) { Start({"/usr/bin/prlimit", "--nofile=" + nofile, "--"}); }

  void ConnectPeers() {
    plan_.streams = kPeers;
    plan_.lines = kLinesEach;
    for (int i = 0; i < kPeers; ++i) {
      const int fd = ConnectLoopback(listener().port());  // the backlog takes what is not accepted
      ASSERT_GE(fd, 0) << "peer " << i;
      std::string lines;
      for (int j = 0; j < kLinesEach; ++j) lines += loadgen::NumberedLine(i, 0, j, plan_.line_size);
      SendAll(fd, lines);
      peers_.push_back(fd);
    }
  }
  void ClosePeers() {
    for (int fd : peers_) close(fd);
    peers_.clear();
  }
  loadgen::Tally Logged() { return Tally(loadgen::ReceivedTexts(listener().LogPath()), plan_); }
  bool AllLogged(std::chrono::milliseconds timeout) {
    return testing_support::Eventually([&] { return Logged().complete == kPeers * kLinesEach; }, timeout);
  }

  loadgen::Plan plan_;
  std::vector<int> peers_;
};

// Debian's soft limit is 1024: the listener raises it to the hard limit and
// logs every line while more peers than that hold their connections.
TEST_F(DescriptorTest, ASoftLimitIsRaisedAndEveryLineIsLogged) {
  StartWithLimit("1024:");
  ConnectPeers();
  ASSERT_TRUE(AllLogged(30s)) << Logged().Describe();
  EXPECT_TRUE(Logged().Clean()) << Logged().Describe();
  EXPECT_TRUE(AnswersANewConnection());
  ClosePeers();
}

// A hard limit of 1024: connections stop short of it, leaving descriptors for
// the log file, so every line of an accepted peer is logged; the others wait
// in the port's queue, without the listener spinning, until peers leave.
TEST_F(DescriptorTest, AtAHardLimitTheLogKeepsItsDescriptorsAndTheRestWaits) {
  StartWithLimit("1024:1024");
  ConnectPeers();
  // Everything shown is logged too, while the peers hold.
  ASSERT_TRUE(testing_support::Eventually([&] { return MemoLines().size() >= 900 * kLinesEach; }, 30s))
      << MemoLines().size() << " lines shown";
  sleep(1);
  const size_t shown = MemoLines().size();
  EXPECT_LT(shown, static_cast<size_t>(kPeers * kLinesEach));
  EXPECT_EQ(Logged().complete, shown) << Logged().Describe();
  const double cpu_before = listener().CpuSeconds();
  sleep(1);
  EXPECT_LT(listener().CpuSeconds() - cpu_before, 0.2) << "the listener spins while connections wait";

  ClosePeers();
  ASSERT_TRUE(AllLogged(30s)) << Logged().Describe();
  EXPECT_TRUE(Logged().Clean()) << Logged().Describe();
  EXPECT_TRUE(AnswersANewConnection());
}

TEST_F(ExhaustionTest, OutOfDescriptorsItHoldsTheExcessBackAndServesAgainLater) {
  const int in_use = listener().OpenDescriptors();
  listener().SetLimit(RLIMIT_NOFILE, static_cast<uint64_t>(in_use) + 20);

  loadgen::Plan plan;
  plan.streams = 100;
  plan.lines = 1;
  std::vector<int> peers;
  for (int i = 0; i < plan.streams; ++i) {
    const int fd = ConnectLoopback(listener().port());  // the backlog takes what is not accepted
    ASSERT_GE(fd, 0) << "peer " << i;
    SendAll(fd, loadgen::NumberedLine(i, 0, 0, plan.line_size));
    peers.push_back(fd);
  }
  ASSERT_TRUE(testing_support::Eventually([&] { return MemoLines().size() >= 15; }, 10s));
  // Out of descriptors with connections still waiting: the listener must wait
  // for descriptors, not spin on the one it cannot accept.
  const double cpu_before = listener().CpuSeconds();
  sleep(1);
  EXPECT_LT(listener().CpuSeconds() - cpu_before, 0.5);
  EXPECT_TRUE(listener().child().Running());

  for (int fd : peers) close(fd);
  // Every peer's line is shown once, waiting ones included; the log may have
  // lost the lines that came while no descriptor was left to open it.
  ASSERT_TRUE(testing_support::Eventually([&] { return Tally(MemoLines(), plan).complete == 100; }, 20s))
      << Tally(MemoLines(), plan).Describe();
  EXPECT_TRUE(Tally(MemoLines(), plan).Clean());
  const loadgen::Tally logged = Tally(loadgen::ReceivedTexts(listener().LogPath()), plan);
  EXPECT_EQ(logged.duplicated + logged.foreign + logged.reordered, 0u) << logged.Describe();
  EXPECT_TRUE(AnswersANewConnection());
}

TEST_F(ExhaustionTest, ARemovedLogFolderLosesLinesUntilTheFileIsBack) {
  ASSERT_TRUE(AnswersANewConnection());
  const std::string log = listener().LogPath();
  fs::remove_all(LogFolder());

  SendLine("while the folder is gone");
  EXPECT_TRUE(MemoHas("while the folder is gone"));
  // Neither the folder nor the file comes back by itself.
  fs::create_directories(LogFolder());
  SendLine("folder back, file not");
  EXPECT_TRUE(MemoHas("folder back, file not"));
  EXPECT_FALSE(fs::exists(log));

  std::ofstream(log).close();
  SendLine("file back");
  EXPECT_TRUE(LogHas("file back"));
  EXPECT_TRUE(LogLacks("folder back, file not"));
  EXPECT_TRUE(listener().child().Running());
}

TEST_F(ExhaustionTest, AnUnwritableLogLosesLinesUntilItIsWritableAgain) {
  // The superuser writes anything; take that right away from this listener.
  if (geteuid() == 0)
    Start({"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search,-fowner",
           "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"});
  const std::string log = listener().LogPath();

  // A folder that cannot be written still lets the existing file grow.
  fs::permissions(LogFolder(), fs::perms(0555));
  SendLine("read-only folder");
  EXPECT_TRUE(LogHas("read-only folder"));

  fs::permissions(log, fs::perms(0444));
  SendLine("read-only file");
  EXPECT_TRUE(MemoHas("read-only file"));
  fs::permissions(log, fs::perms(0644));
  SendLine("writable again");
  EXPECT_TRUE(LogHas("writable again"));
  EXPECT_TRUE(LogLacks("read-only file"));
  EXPECT_TRUE(listener().child().Running());
  fs::permissions(LogFolder(), fs::perms(0755));
}

TEST_F(ExhaustionTest, AFullLogLosesLinesButNotTheListener) {
  ASSERT_TRUE(AnswersANewConnection());
  // Room for a few lines of 24 + 7 + 9 + 2 bytes and part of one more.
  listener().SetLimit(RLIMIT_FSIZE, listener().LogSize() + 42 * 3 + 20);
  for (int i = 0; i < 8; ++i) SendLine("no room " + std::to_string(i));
  EXPECT_TRUE(MemoHas("no room 7"));
  ASSERT_TRUE(listener().child().Running()) << "the listener died writing beyond the file size limit";

  listener().SetLimit(RLIMIT_FSIZE, RLIM_INFINITY);
  SendLine("room again");
  EXPECT_TRUE(testing_support::Eventually(
      [&] { return testing_support::ReadFile(listener().LogPath()).find("Recv : room again\r\n") != std::string::npos; },
      10s));
  EXPECT_TRUE(LogLacks("no room 7"));
}

TEST_F(ExhaustionTest, ALineThatDoesNotFitIsLostWholeAndSpoilsNoOther) {
  ASSERT_TRUE(AnswersANewConnection());
  listener().SetLimit(RLIMIT_FSIZE, listener().LogSize() + 20);  // part of the next line only
  SendLine("does not fit");
  ASSERT_TRUE(MemoHas("does not fit"));
  listener().SetLimit(RLIMIT_FSIZE, RLIM_INFINITY);
  SendLine("fits again");
  ASSERT_TRUE(MemoHas("fits again"));
  EXPECT_TRUE(LogHas("fits again"));
  // Every line of the log still begins with its time stamp.
  const std::regex stamped(R"(\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}\.\d{3} .*)");
  std::istringstream in(testing_support::ReadFile(listener().LogPath()));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_TRUE(std::regex_match(line, stamped)) << line;
  }
}

}  // namespace
}  // namespace reliability
