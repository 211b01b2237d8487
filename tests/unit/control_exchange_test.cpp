// One exchange with an agent on loopback, seen through TransData: what goes on
// the wire, what comes back, and the log lines of each failure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "control/uVornalActiveForm.h"
#include "platform/error.h"
#include "platform/loop.h"
#include "tests/unit/control_fake_agent.h"
#include "tests/unit/control_test_env.h"

namespace {

using control_test::FakeAgent;
using control_test::FullBacklog;
using control_test::RefusingPort;
using Lines = std::vector<std::string>;

class Exchange : public control_test::ControlEnv {
 protected:
  // TransData to 127.0.0.1:`port`, returning pReturn.
  std::wstring Send(const std::wstring& port, const std::wstring& data = L"DATA") {
    std::wstring result;
    form.TransData(L"127.0.0.1", port, data, result);
    return result;
  }
  std::string ConnectErrorLine(const std::wstring& port) const {
    return "Vornal ActiveX Connect Error !!! IP Addr: 127.0.0.1 Port: " + platform::ToUtf8(port);
  }

  TVornalActiveForm form;
};

TEST_F(Exchange, ReplyLineBecomesTheReturnedNumber) {
  const struct {
    const char* reply;
    const wchar_t* result;
    FakeAgent::Mode mode = FakeAgent::Mode::Reply;
  } cases[] = {
      {"42\n", L"42"},  {"42\r\n", L"42"},   {"OK\n", L"0"},        {"\n", L"0"},
      {"42abc\n", L"0"}, {"-1\n", L"-1"},    {" 7\n", L"7"},        {"+7\n", L"7"},
      {"$1F\n", L"31"}, {"0x1F\n", L"31"},  {"2147483648\n", L"0"}, {"5\n6\n", L"5"},
      // A last line ended by the agent's close counts as a line.
      {"9", L"9", FakeAgent::Mode::ReplyAndClose},
  };
  for (const auto& c : cases) {
    FakeAgent agent(c.reply, c.mode);
    EXPECT_EQ(Send(agent.PortText()), c.result) << c.reply;
    const Lines log = LogTexts();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - (c.result == std::wstring(L"-1") ? 2 : 1)],
              "return : " + platform::ToUtf8(c.result));
  }
}

TEST_F(Exchange, SendsTheDataAndOneLineFeed) {
  const struct {
    const wchar_t* data;
    const char* bytes;
  } cases[] = {
      {L"M3INSERT|12345|S1,S2", "M3INSERT|12345|S1,S2\n"},
      {L"", "\n"},
  };
  for (const auto& c : cases) {
    FakeAgent agent("1\n");
    EXPECT_EQ(Send(agent.PortText(), c.data), L"1");
    EXPECT_EQ(agent.Conversations(), Lines{c.bytes});
  }
  // Text goes out in the system's encoding: UTF-8, or the ANSI code page on Windows.
  FakeAgent agent("1\n");
  EXPECT_EQ(Send(agent.PortText(), L"검체 1"), L"1");
  EXPECT_EQ(agent.Conversations(), Lines{platform::ToSystemText(L"검체 1\n")});
}

TEST_F(Exchange, NothingListeningGivesMinusOne) {
  RefusingPort closed;
  const std::wstring port = std::to_wstring(closed.port());
  EXPECT_EQ(Send(port), L"-1");
  const Lines log = LogTexts();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "Info : 127.0.0.1 " + platform::ToUtf8(port) + " DATA");
  // A refusal may show when connecting or through the connected event.
  EXPECT_TRUE(log[1] == "Vornal ActiveX Send Error !!!" || log[1] == ConnectErrorLine(port)) << log[1];
  EXPECT_EQ(log[2], "return : -1");
  EXPECT_EQ(log[3], "Tcp Info Process Error!!!");
}

TEST_F(Exchange, PeerThatNeverAnswersTimesOutAfterTwoSeconds) {
  FakeAgent agent("", FakeAgent::Mode::Stall);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Send(agent.PortText()), L"-1");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  EXPECT_EQ(LogTexts(), (Lines{"Info : 127.0.0.1 " + platform::ToUtf8(agent.PortText()) + " DATA",
                               ConnectErrorLine(agent.PortText()), "return : -1", "Tcp Info Process Error!!!"}));
  EXPECT_EQ(agent.Conversations(), Lines{"DATA\n"});
}

TEST_F(Exchange, AttemptThatNeverCompletesEndsAsSendError) {
  FullBacklog hanging;
  EXPECT_EQ(Send(std::to_wstring(hanging.port())), L"-1");
  const Lines log = LogTexts();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1], "Vornal ActiveX Send Error !!!");
}

TEST_F(Exchange, ResetOrOverlongReplyIsAFailedRead) {
  const struct {
    std::string reply;
    FakeAgent::Mode mode;
  } cases[] = {
      {"", FakeAgent::Mode::Reset},
      // More than 64 KiB without a line end.
      {std::string(70 * 1024, '7'), FakeAgent::Mode::Reply},
  };
  for (const auto& c : cases) {
    FakeAgent agent(c.reply, c.mode);
    EXPECT_EQ(Send(agent.PortText()), L"-1");
    // This case's four lines, behind those of the cases before.
    const Lines log = LogTexts();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[log.size() - 3], ConnectErrorLine(agent.PortText()));
  }
}

TEST_F(Exchange, PortTextIsConvertedButLoggedAsGiven) {
  // "$0" is port 0: nothing can be reached there.
  EXPECT_EQ(Send(L"$0"), L"-1");
  const Lines log = LogTexts();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_TRUE(log[1] == "Vornal ActiveX Send Error !!!" || log[1] == ConnectErrorLine(L"$0")) << log[1];

  // A hexadecimal port reaches the agent.
  FakeAgent agent("3\n");
  wchar_t hex[16];
  swprintf(hex, 16, L"0x%X", agent.port());
  EXPECT_EQ(Send(hex), L"3");
}

TEST_F(Exchange, AHostNameIsResolvedBeforeConnecting) {
  FakeAgent agent("5\n");
  std::wstring result;
  form.TransData(L"localhost", agent.PortText(), L"DATA", result);
  EXPECT_EQ(result, L"5");
}

// Run by tests/silent_dns.sh, in a network namespace whose DNS server never
// answers: the system's resolver would wait 10 s there, in two tries of 5 s.
TEST_F(Exchange, ANameThatDoesNotResolveGivesUpAtTheLimitWithoutHoldingTheLoop) {
  if (!std::getenv("VORNAL_SILENT_DNS")) GTEST_SKIP() << "run by tests/silent_dns.sh, where no DNS server answers";
  platform::EventLoop& loop = platform::EventLoop::Current();
  // A timer that the loop serves while the command waits, as a host's window is.
  int ticks = 0;
  platform::EventLoop::TimerId timer = 0;
  std::function<void()> tick = [&] {
    ++ticks;
    timer = loop.StartTimer(20, tick);
  };
  timer = loop.StartTimer(20, tick);
  const struct {
    const char* command;
    std::function<void(std::wstring&)> run;
    const char* logged;
  } commands[] = {
      {"TransData", [&](std::wstring& r) { form.TransData(L"agent.lab.example", L"26001", L"DATA", r); },
       "Vornal ActiveX Connect Error !!! IP Addr: agent.lab.example Port: 26001"},
      {"Transfer", [&](std::wstring& r) { form.Transfer(L"agent.lab.example", r); },
       "Vornal ActiveX Connect Error !!! IP Addr: agent.lab.example Port: 9001"},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.command);
    const int ticks_before = ticks;
    std::wstring result;
    const auto start = std::chrono::steady_clock::now();
    c.run(result);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result, L"-1");
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
    EXPECT_GE(ticks - ticks_before, 20) << "the loop was held up while the name was looked up";
    const Lines log = LogTexts();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], c.logged);
  }
  loop.StopTimer(timer);
}

TEST_F(Exchange, PortOutOfRangeFailsTheCommand) {
  std::wstring result;
  EXPECT_THROW(form.TransData(L"127.0.0.1", L"70000", L"DATA", result), platform::SystemError);
  EXPECT_EQ(result, L"-1");
  EXPECT_EQ(LogTexts(), Lines{"Info : 127.0.0.1 70000 DATA"});
}

// An exchange started from the loop while another waits for its connection
// must neither end the other's wait with its own failure nor be ended by it.
TEST_F(Exchange, NestedExchangeKeepsItsOwnConnectionFlag) {
  // The outer attempt hangs until the listener's queue is served; its SYN is
  // retried after about a second and then gets through.
  FullBacklog slow;
  const std::wstring outer_port = std::to_wstring(slow.port());
  RefusingPort refusing;
  std::unique_ptr<FakeAgent> agent;
  std::wstring inner_result;
  platform::EventLoop::Current().Post([&] {
    TVornalActiveForm other;
    other.TransData(L"127.0.0.1", std::to_wstring(refusing.port()), L"INNER", inner_result);
    agent = std::make_unique<FakeAgent>("42\n", slow.TakeListener());
  });
  EXPECT_EQ(Send(outer_port, L"OUTER"), L"42");
  EXPECT_EQ(inner_result, L"-1");
  ASSERT_TRUE(agent);
  EXPECT_TRUE(agent->Received("OUTER\n"));
}

}  // namespace
