// The client's line reader and send loop over a scripted socket: what the
// peer sends arrives in arbitrary pieces, with gaps where nothing is there.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "framework/net/stream_io.h"

namespace {

using framework::net::StreamSocket;
using platform::SystemError;

constexpr const char* kGap = "<gap>";    // nothing received yet: the reader must wait
constexpr const char* kClose = "<close>";  // the peer closed

class ScriptedSocket final : public StreamSocket {
 public:
  explicit ScriptedSocket(std::vector<std::string> script = {}, size_t room = 0)
      : script_(script.begin(), script.end()), room_(room) {}

  std::optional<size_t> Receive(char* buffer, size_t size) override {
    if (script_.empty() || script_.front() == kGap) {
      if (!script_.empty()) script_.pop_front();
      return std::nullopt;
    }
    if (script_.front() == kClose) return 0;  // stays closed
    std::string& next = script_.front();
    const size_t n = std::min(size, next.size());
    next.copy(buffer, n);
    next.erase(0, n);
    if (next.empty()) script_.pop_front();
    return n;
  }

  // Takes at most `room` bytes a call, and nothing every other call.
  std::optional<size_t> Send(const char* data, size_t size) override {
    if ((full_ = !full_)) return std::nullopt;
    const size_t n = std::min(size, room_);
    sent.append(data, n);
    return n;
  }

  // Nothing left to come stands for the deadline passing.
  void WaitUntil(Ready ready, framework::net::StreamClock::time_point, const wchar_t* what) override {
    waits.push_back(ready);
    if (script_.empty() && ready == Ready::Readable) throw SystemError(std::wstring(L"Timeout while ") + what);
  }

  std::string sent;
  std::vector<Ready> waits;

 private:
  std::deque<std::string> script_;
  size_t room_;
  bool full_ = false;
};

// Reads lines until the reader fails; the failure's message is the last entry.
std::vector<std::string> ReadAll(std::vector<std::string> script, size_t max_length = 64) {
  ScriptedSocket socket(std::move(script));
  framework::net::LineReader reader;
  std::vector<std::string> out;
  for (;;) {
    try {
      out.push_back(reader.GetLine(socket, max_length, framework::net::StreamClock::now()));
    } catch (const SystemError& e) {
      out.push_back("! " + std::string(e.what()));
      return out;
    }
  }
}

TEST(LineReader, AssemblesLinesAcrossPiecesAndGaps) {
  const struct {
    const char* name;
    std::vector<std::string> script;
    std::vector<std::string> expected;
  } cases[] = {
      {"LF and CR LF", {"a\r", "\nb\n", kClose}, {"a", "b", "! Connection closed by the peer"}},
      {"empty lines", {"\n\r\n", kClose}, {"", "", "! Connection closed by the peer"}},
      {"waits between pieces", {"ab", kGap, "c\n", kGap}, {"abc", "! Timeout while waiting for a line"}},
      {"last line at close", {"x", "y", kGap, "z", kClose}, {"xyz", "! Connection closed by the peer"}},
      {"lone CR kept inside", {"a\rb\n", kClose}, {"a\rb", "! Connection closed by the peer"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.script), c.expected) << c.name;
}

TEST(LineReader, FailsOnALineLongerThanTheLimit) {
  const struct {
    const char* name;
    std::vector<std::string> script;
    std::vector<std::string> expected;
  } cases[] = {
      {"at the limit", {"abcd\r\n", kClose}, {"abcd", "! Connection closed by the peer"}},
      {"one over, ended", {"abcde\n"}, {"! Received line is too long"}},
      {"one over, at close", {"abcde", kClose}, {"! Received line is too long"}},
      // No line end in sight: fails without waiting for the rest.
      {"unended, growing", {"abc", "def"}, {"! Received line is too long"}},
      {"lines before it still come", {"ok\nabcdefgh\n"}, {"ok", "! Received line is too long"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.script, 4), c.expected) << c.name;
}

TEST(LineReader, ResetForgetsWhatAnEarlierConnectionLeft) {
  framework::net::LineReader reader;
  ScriptedSocket first({"one\ntwo\nhalf"});
  EXPECT_EQ(reader.GetLine(first, 64, framework::net::StreamClock::now()), "one");
  reader.Reset();
  ScriptedSocket second({"three\n"});
  EXPECT_EQ(reader.GetLine(second, 64, framework::net::StreamClock::now()), "three");
}

TEST(SendAll, SendsEveryByteInOrderThroughPartialSends) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += std::to_string(i) + ",";
  ScriptedSocket socket({}, 7);
  framework::net::SendAll(socket, text, framework::net::StreamClock::now());
  EXPECT_EQ(socket.sent, text);
  ASSERT_FALSE(socket.waits.empty());
  for (auto w : socket.waits) EXPECT_EQ(w, StreamSocket::Ready::Writable);
}

}  // namespace
