// The real vornal-send against an agent on loopback: printed returns, exit
// codes, and usage errors caught before anything runs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/support/child_process.h"
#include "tests/unit/control_fake_agent.h"
#include "vornal_version.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using control_test::FakeAgent;
using testing_support::ChildProcess;

// The exit code from Wait, together with everything the child printed on standard output and
// standard error.
struct Outcome {
  std::optional<int> code;
  std::string out, err;
};

// Each test gets its own temporary root. XDG_CONFIG_HOME and XDG_STATE_HOME point inside it, so
// the settings (config/vornal/registry) and logs (state/vornal/log) stay there.
class VornalSend : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vornal-send-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(root_); }

  std::unique_ptr<ChildProcess> Start(std::vector<std::string> args, bool terminal = false) {
    args.insert(args.begin(), VORNAL_SEND_EXE);
    return std::make_unique<ChildProcess>(ChildProcess::Options{
        args,
        {{"XDG_CONFIG_HOME", (root_ / "config").string()}, {"XDG_STATE_HOME", (root_ / "state").string()}},
        root_.string(),
        terminal});
  }

  // Waits up to 30 s, then collects the exit code and both outputs.
  Outcome Run(std::vector<std::string> args) {
    const auto child = Start(std::move(args));
    Outcome outcome;
    outcome.code = child->Wait(30s);
    outcome.out = child->Stdout();
    outcome.err = child->Stderr();
    return outcome;
  }

  // Whether the log folder exists shows whether any command got as far as running.
  bool LogFolderExists() const { return fs::exists(root_ / "state" / "vornal" / "log"); }

  fs::path root_;
};

TEST_F(VornalSend, RunsTheCommandsInOrderOnOneControl) {
  // The agent is set up with the reply "42\n", which transdata prints.
  FakeAgent agent("42\n");
  const std::string port = std::to_string(agent.port());
  // itemclear empties the list, each additem prints the items held for its code (S1, then S1,S2),
  // and transdata prints the agent's reply.
  const Outcome run = Run({"itemclear", "additem", "12345", "S1", "additem", "12345", "S2", "transdata",
                           "127.0.0.1", port, "hello agent", "additem", "67890", "S3"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "M3INSERT|12345|S1\nM3INSERT|12345|S1,S2\n42\nM3INSERT|67890|S3\n");
  EXPECT_EQ(run.err, "");
  // Only transdata talks to the agent, sending its text followed by a LF.
  EXPECT_EQ(agent.Conversations(), std::vector<std::string>{"hello agent\n"});
}

TEST_F(VornalSend, NoAnswerPrintsMinusOne) {
  // A port where the connection is refused.
  control_test::RefusingPort closed;
  const Outcome run = Run({"transdata", "127.0.0.1", std::to_string(closed.port()), "x"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "-1\n");
  // Without any endpoint and nobody at a terminal to ask: -1 as well.
  const Outcome asked = Run({"transdata", "", "", "x"});
  EXPECT_EQ(asked.code, 0) << asked.err;
  EXPECT_EQ(asked.out, "-1\n");
}

TEST_F(VornalSend, AFailingCommandStopsTheRunWithExitCode1) {
  // A log folder below a plain file cannot be created.
  std::ofstream(root_ / "file") << "x";
  fs::create_directories(root_ / "config" / "vornal");
  std::ofstream(root_ / "config" / "vornal" / "registry")
      << "[Software\\Vornal\\Env]\n\"PathLogFile\"=sz:\"" << (root_ / "file" / "log").string() << "\"\n";
  // The first additem prints, transdata then fails on the log, and the last additem never runs.
  const Outcome run = Run({"additem", "1", "S1", "transdata", "127.0.0.1", "1", "x", "additem", "1", "S2"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "M3INSERT|1|S1\n");
  EXPECT_NE(run.err.find((root_ / "file" / "log").string()), std::string::npos) << run.err;
}

TEST_F(VornalSend, AResultThatCannotBeWrittenFailsTheRun) {
  FakeAgent agent("42\n");
  // Every write to /dev/full fails with ENOSPC; it is given to the child as its standard output.
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  ChildProcess child(ChildProcess::Options{
      {VORNAL_SEND_EXE, "additem", "1", "2", "transdata", "127.0.0.1", std::to_string(agent.port()), "x"},
      {{"XDG_CONFIG_HOME", (root_ / "config").string()}, {"XDG_STATE_HOME", (root_ / "state").string()}},
      root_.string(),
      false,
      full});
  // Only the parent's copy of the descriptor is closed here.
  close(full);
  EXPECT_EQ(child.Wait(30s), 1);
  EXPECT_EQ(child.Stderr(), "vornal-send: cannot write to standard output\n");
  EXPECT_TRUE(agent.Conversations().empty());  // the commands after it do not run
}

TEST_F(VornalSend, AFifoWhereTheDaysLogShouldBeFailsTheCommandAtOnce) {
  const fs::path logs = root_ / "state" / "vornal" / "log";
  const std::time_t now = std::time(nullptr);
  char name[48];
  std::strftime(name, sizeof name, "%Y%m%d_TVornalActiveForm.log", std::localtime(&now));
  fs::create_directories(logs);
  ASSERT_EQ(mkfifo((logs / name).c_str(), 0600), 0);
  // transfer fails on the FIFO, so the second additem never prints.
  const auto child = Start({"additem", "1", "S1", "transfer", "", "additem", "1", "S2"});
  EXPECT_EQ(child->Wait(5s), 1);
  EXPECT_EQ(child->Stdout(), "M3INSERT|1|S1\n");
  EXPECT_NE(child->Stderr().find(std::string("Cannot create file \"") + (logs / name).string()), std::string::npos)
      << child->Stderr();
  // The FIFO is left in place, not replaced by a file.
  EXPECT_TRUE(fs::is_fifo(logs / name));
}

TEST_F(VornalSend, AnswersHelpAndVersionBeforeAnythingRuns) {
  FakeAgent agent("42\n");
  const std::string port = std::to_string(agent.port());
  const std::string usage = "usage: vornal-send CMD [ARGS] [CMD [ARGS]]...\n";
  const std::vector<std::vector<std::string>> help_cases = {
      {"--help"}, {"-h"}, {"--help", "transdata", "127.0.0.1", port, "x"}};
  for (const auto& args : help_cases) {
    const Outcome run = Run(args);
    EXPECT_EQ(run.code, 0) << ::testing::PrintToString(args);
    EXPECT_EQ(run.out.rfind(usage, 0), 0u) << run.out;
    EXPECT_NE(run.out.find("          in " + (root_ / "config" / "vornal" / "registry").string() + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("by default " + (root_ / "state" / "vornal" / "log").string() + "/\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "");
  }
  // With --version first, the command after it is ignored and only the version is printed.
  const Outcome version = Run({"--version", "itemclear"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "vornal-send " VORNAL_VERSION_TEXT "\n");
  EXPECT_EQ(version.err, "");

  // No settings or log folder made.
  EXPECT_FALSE(fs::exists(root_ / "config"));
  EXPECT_FALSE(fs::exists(root_ / "state"));

  // After a command, --help is data like any other; it is the agent's first
  // conversation, so nothing was sent above.
  const Outcome data = Run({"transdata", "127.0.0.1", port, "--help"});
  EXPECT_EQ(data.code, 0) << data.err;
  EXPECT_EQ(data.out, "42\n");
  EXPECT_EQ(agent.Conversations(), std::vector<std::string>{"--help\n"});
}

TEST_F(VornalSend, ALineBreakInAnArgumentFailsTheCommandAndSendsNothing) {
  FakeAgent agent("1\n");
  const std::string port = std::to_string(agent.port());
  // Each case has a LF inside one argument.
  const std::vector<std::vector<std::string>> cases = {
      {"additem", "123\nM3DELETE|999", "S1", "transfer", "127.0.0.1"},
      {"transdata", "127.0.0.1", port, "PING\n2026.01.01 00:00:00.000 return : 1"},
  };
  for (const auto& args : cases) {
    const Outcome run = Run(args);
    EXPECT_EQ(run.code, 1) << ::testing::PrintToString(args);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("line break"), std::string::npos) << run.err;
    // Checked before any command runs, so not even the log folder is made.
    EXPECT_FALSE(LogFolderExists());
  }
  EXPECT_TRUE(agent.Conversations(0).empty());
}

TEST_F(VornalSend, UsageErrorsExitWith2BeforeAnythingRuns) {
  // An empty list, unknown names, upper-case names and commands missing arguments.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus"},
      {"--bogus"},
      {"-H"},
      {"additem", "1"},
      {"transfer"},
      {"transdata", "127.0.0.1", "9001"},
      {"transfer", "127.0.0.1", "additem", "1"},
      {"ITEMCLEAR"},
  };
  for (const auto& args : cases) {
    const Outcome run = Run(args);
    EXPECT_EQ(run.code, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(run.out, "");
    // One line saying what is wrong, then the usage.
    EXPECT_EQ(run.err.rfind("vornal-send: ", 0), 0u) << run.err;
    // The first newline must come right before the usage, so exactly one message line precedes it.
    EXPECT_EQ(run.err.find("\nusage: vornal-send"), run.err.find('\n')) << run.err;
    EXPECT_FALSE(LogFolderExists());
  }
}

TEST_F(VornalSend, AsksForTheEndpointAtTheTerminal) {
  FakeAgent agent("42\n");
  // An empty host and port with a terminal open the dialog instead of giving -1.
  const auto child = Start({"transdata", "", "", "hello"}, /*terminal=*/true);
  ASSERT_TRUE(child->WaitForScreen("== Set Environment ==", 10s)) << child->Screen();
  EXPECT_NE(child->Screen().find("Host Ip:"), std::string::npos);

  // Save without a host: the message, and the dialog stays.
  child->Type("save");
  EXPECT_TRUE(testing_support::Eventually(
      [&] { return child->Stderr().find("Host Ip가 입력되지 않았습니다!!!") != std::string::npos; }, 10s))
      << child->Stderr();
  child->Type("");
  // Field 1 is typed with spaces around the address.
  child->Type("1   127.0.0.1 ");
  child->Type("2 " + std::to_string(agent.port()));
  child->Type("save");
  EXPECT_EQ(child->Wait(10s), 0) << child->Screen();
  EXPECT_NE(child->Screen().find("42"), std::string::npos) << child->Screen();
  EXPECT_EQ(agent.Conversations(), std::vector<std::string>{"hello\n"});
  // Stored trimmed, for the next time.
  const std::string store = testing_support::ReadFile((root_ / "config" / "vornal" / "registry").string());
  EXPECT_NE(store.find("\"HostIp\"=sz:\"127.0.0.1\""), std::string::npos) << store;
}

}  // namespace
