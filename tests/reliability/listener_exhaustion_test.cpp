// The real listener when resources run out: descriptors, the log folder and
// file, and room for the log. Lines still reach the memo, the process lives,
// and no line is lost: a file that is gone is made again, and lines the file
// does not take wait for it, within a bound.
#include <sys/resource.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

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

  bool StderrHas(const std::string& text) {
    return testing_support::Eventually([&] { return listener().child().Stderr().find(text) != std::string::npos; },
                                       10s);
  }

  std::vector<std::string> Received() { return loadgen::ReceivedTexts(listener().LogPath()); }

  // The superuser writes anything: a listener started as root loses that right.
  void StartWithoutOverridingFileRights() {
    if (geteuid() == 0)
      Start({"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search,-fowner",
             "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"});
  }

  // The last bytes of the memo (standard output), without reading it all.
  std::string StdoutTail(size_t bytes) {
    for (const auto& entry : fs::directory_iterator(listener().folder())) {
      if (entry.path().filename().string().rfind("stdout-", 0) != 0) continue;
      std::ifstream in(entry.path(), std::ios::binary | std::ios::ate);
      const std::streamoff size = in.tellg();
      if (size < static_cast<std::streamoff>(bytes)) return {};
      in.seekg(size - static_cast<std::streamoff>(bytes));
      std::string tail(bytes, '\0');
      in.read(tail.data(), static_cast<std::streamsize>(bytes));
      return tail;
    }
    return {};
  }

  // The log's lines as (time stamp, text).
  std::vector<std::pair<std::string, std::string>> StampedLines() {
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(testing_support::ReadFile(listener().LogPath()));
    for (std::string line; std::getline(in, line);)
      if (line.size() >= 25) lines.emplace_back(line.substr(0, 23), line.substr(24, line.size() - 25));
    return lines;
  }

  // The local time now, as a log line's time stamp has it.
  static std::string Stamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    char text[32];
    std::strftime(text, sizeof text, "%Y.%m.%d %H:%M:%S", std::localtime(&seconds));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%s.%03d", text, static_cast<int>(ms));
    return stamp;
  }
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

TEST_F(ExhaustionTest, ALogFileOrFolderThatDisappearsIsMadeAgainAtTheNextLine) {
  const std::string log = listener().LogPath();
  const struct {
    const char* what;
    std::function<void()> remove;
  } cases[] = {
      {"the day's file", [&] { fs::remove(log); }},
      {"the Log folder", [&] { fs::remove_all(LogFolder()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(AnswersANewConnection());
    c.remove();
    std::string lines;
    for (int i = 0; i < 20; ++i) lines += std::string(c.what) + " gone " + std::to_string(i) + "\n";
    SendLine(lines.substr(0, lines.size() - 1));
    ASSERT_TRUE(LogHas(std::string(c.what) + " gone 19"));
    // The same file as before, made again as at start-up; every line in it.
    EXPECT_EQ(listener().LogPath(), log);
    const auto texts = loadgen::ReceivedTexts(log);
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(c.what) + " gone " + std::to_string(i)), 1);
  }
  EXPECT_EQ(listener().child().Stderr(), "");  // nothing to tell: nothing was lost
}

// The lines of an outage wait in order, with the time stamps of their
// arrival, and are written once the file takes them again; the user is told
// when it begins and when it ends.
TEST_F(ExhaustionTest, AnUnwritableLogKeepsItsLinesUntilItIsWritableAgain) {
  StartWithoutOverridingFileRights();
  const std::string log = listener().LogPath();

  // A folder that cannot be written still lets the existing file grow.
  fs::permissions(LogFolder(), fs::perms(0555));
  SendLine("read-only folder");
  EXPECT_TRUE(LogHas("read-only folder"));

  fs::permissions(log, fs::perms(0444));
  SendLine("read-only file 1\nread-only file 2");
  EXPECT_TRUE(MemoHas("read-only file 2"));
  EXPECT_TRUE(StderrHas("Cannot write " + log + ": Permission denied; 1 line waiting\n"));
  std::this_thread::sleep_for(20ms);  // the stamps of the waiting lines are older than this
  const std::string before = Stamp();
  fs::permissions(log, fs::perms(0644));
  SendLine("writable again");
  EXPECT_TRUE(LogHas("writable again"));
  EXPECT_TRUE(StderrHas(log + " written again: 3 lines caught up, 0 lost\n"));
  EXPECT_EQ(Received(), (std::vector<std::string>{"read-only folder", "read-only file 1", "read-only file 2",
                                                  "writable again"}));
  for (const auto& [stamp, text] : StampedLines()) {
    if (text.rfind("Recv : read-only file", 0) == 0) {
      EXPECT_LT(stamp, before) << text;
    }
  }
  EXPECT_TRUE(listener().child().Running());
  fs::permissions(LogFolder(), fs::perms(0755));
}

TEST_F(ExhaustionTest, AFullLogKeepsItsLinesAndTheListener) {
  ASSERT_TRUE(AnswersANewConnection());
  // Room for a few lines of 24 + 7 + 9 + 2 bytes and part of one more.
  listener().SetLimit(RLIMIT_FSIZE, listener().LogSize() + 42 * 3 + 20);
  for (int i = 0; i < 8; ++i) SendLine("no room " + std::to_string(i));
  EXPECT_TRUE(MemoHas("no room 7"));
  ASSERT_TRUE(listener().child().Running()) << "the listener died writing beyond the file size limit";
  EXPECT_TRUE(StderrHas("Cannot write " + listener().LogPath() + ": File too large; 1 line waiting\n"));

  listener().SetLimit(RLIMIT_FSIZE, RLIM_INFINITY);
  // Written again without a new line to push them.
  EXPECT_TRUE(StderrHas(listener().LogPath() + " written again: 5 lines caught up, 0 lost\n"))
      << listener().child().Stderr();
  SendLine("room again");
  EXPECT_TRUE(LogHas("room again"));
  std::vector<std::string> expected;
  for (const std::string& text : Received())
    if (text.rfind("still answering", 0) != 0) expected.push_back(text);
  EXPECT_EQ(expected, (std::vector<std::string>{"no room 0", "no room 1", "no room 2", "no room 3", "no room 4",
                                                "no room 5", "no room 6", "no room 7", "room again"}));
}

TEST_F(ExhaustionTest, ALineThatDoesNotFitWaitsWholeAndSpoilsNoOther) {
  ASSERT_TRUE(AnswersANewConnection());
  listener().SetLimit(RLIMIT_FSIZE, listener().LogSize() + 20);  // part of the next line only
  SendLine("does not fit");
  ASSERT_TRUE(MemoHas("does not fit"));
  listener().SetLimit(RLIMIT_FSIZE, RLIM_INFINITY);
  SendLine("fits again");
  ASSERT_TRUE(MemoHas("fits again"));
  EXPECT_TRUE(LogHas("fits again"));
  EXPECT_TRUE(LogHas("does not fit"));
  // Every line of the log still begins with its time stamp.
  const std::regex stamped(R"(\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}\.\d{3} .*)");
  std::istringstream in(testing_support::ReadFile(listener().LogPath()));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_TRUE(std::regex_match(line, stamped)) << line;
  }
}

// A log that refuses for long keeps up to its bound of lines and counts the
// rest: the oldest are written once it takes them again, the newer are lost.
TEST_F(ExhaustionTest, WhenTheWaitingLinesFillTheirBoundNewerLinesAreCountedAndDropped) {
  StartWithoutOverridingFileRights();
  const std::string log = listener().LogPath();
  fs::permissions(log, fs::perms(0444));
  loadgen::Plan plan;
  plan.port = listener().port();
  plan.lines = 400000;
  plan.line_size = 100;
  loadgen::Send(plan);
  // Every line is taken once the memo ends with the last one.
  const std::string last = loadgen::NumberedLine(0, 0, plan.lines - 1, plan.line_size);
  ASSERT_TRUE(testing_support::Eventually([&] { return StdoutTail(last.size()) == last; }, 60s));
  fs::permissions(log, fs::perms(0644));
  const std::regex recovered(R"(written again: (\d+) lines caught up, (\d+) lost\n)");
  std::smatch found;
  std::string err;
  ASSERT_TRUE(testing_support::Eventually(
      [&] { return std::regex_search(err = listener().child().Stderr(), found, recovered); }, 60s))
      << listener().child().Stderr();
  const uint64_t caught_up = std::stoull(found[1]), lost = std::stoull(found[2]);
  EXPECT_EQ(caught_up + lost, plan.lines);
  // Each waiting line costs its log line and 64 bytes: 64 MiB hold this many.
  EXPECT_EQ(caught_up, (64u << 20) / (loadgen::LogBytesPerLine(plan.line_size) + 64));
  const loadgen::Tally logged = Tally(loadgen::ReceivedTexts(log), plan);
  EXPECT_EQ(logged.complete, caught_up);
  EXPECT_EQ(logged.lost, lost);
  EXPECT_EQ(logged.duplicated + logged.reordered + logged.foreign, 0u) << logged.Describe();
}

}  // namespace
}  // namespace reliability
