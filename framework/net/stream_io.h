#pragma once
// A client connection's blocking reads and writes: line assembly and the send
// loop, over the three calls of StreamSocket (which TcpClient answers from its
// socket, and a test from a script).
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "framework/net/line_splitter.h"

namespace framework::net {

using StreamClock = std::chrono::steady_clock;

// What the reads and writes need of a connection; each call throws
// SystemError on failure.
class StreamSocket {
 public:
  enum class Ready { Readable, Writable };

  // Bytes received (0 at the peer's close), or nothing when none are there yet.
  virtual std::optional<size_t> Receive(char* buffer, size_t size) = 0;
  // Bytes accepted, or nothing when the socket cannot take any now.
  virtual std::optional<size_t> Send(const char* data, size_t size) = 0;
  // Returns when the socket may be ready; throws "Timeout while <what>" once
  // the deadline has passed.
  virtual void WaitUntil(Ready ready, StreamClock::time_point deadline, const wchar_t* what) = 0;

 protected:
  ~StreamSocket() = default;
};

// Sends all of `bytes`, waiting for room until the deadline.
void SendAll(StreamSocket& socket, std::string_view bytes, StreamClock::time_point deadline);

// Cuts received bytes into lines ended by LF or CR LF.
class LineReader {
 public:
  LineReader();

  // Forgets what an earlier connection left.
  void Reset();
  // The next line without its terminator; a last line ended by the peer's
  // close counts. Fails on a line longer than max_length or at the deadline.
  std::string GetLine(StreamSocket& socket, size_t max_length, StreamClock::time_point deadline);

 private:
  LineSplitter splitter_;
  std::deque<std::string> lines_;
};

}  // namespace framework::net
