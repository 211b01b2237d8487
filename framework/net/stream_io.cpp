/*
 * Sends byte runs in full and assembles lines from received bytes over a StreamSocket. SendAll
 * repeats Send until every byte is accepted. LineReader feeds received chunks to a LineSplitter
 * ending lines at LF, queues finished lines, and hands them out one per GetLine.
 */
#include "framework/net/stream_io.h"

#include <cstdint>
#include <utility>

#include "platform/error.h"

namespace framework::net {

void SendAll(StreamSocket& socket, std::string_view bytes, StreamClock::time_point deadline) {
  while (!bytes.empty()) {
    // When no byte can be taken, the wait for writability throws once the deadline has passed.
    if (const auto n = socket.Send(bytes.data(), bytes.size()))
      bytes.remove_prefix(*n);
    else
      socket.WaitUntil(StreamSocket::Ready::Writable, deadline, L"sending");
  }
}

// SIZE_MAX means the splitter never cuts a long line; GetLine enforces the length itself.
LineReader::LineReader() : splitter_(SIZE_MAX) { splitter_.SetTerminator("\n"); }

void LineReader::Reset() {
  lines_.clear();
  // The no-op sink discards the unfinished rest.
  splitter_.Flush([](std::string_view, bool) {});
}

std::string LineReader::GetLine(StreamSocket& socket, size_t max_length, StreamClock::time_point deadline) {
  const auto sink = [this](std::string_view line, bool) {
    // Dropping one final CR makes CR LF and LF endings alike.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
  };
  for (;;) {
    if (!lines_.empty()) {
      std::string line = std::move(lines_.front());
      lines_.pop_front();
      if (line.size() > max_length) throw platform::SystemError(L"Received line is too long");
      return line;
    }
    // Only the unfinished line is buffered; more than the limit fails now.
    if (splitter_.Buffered() > max_length + 1) throw platform::SystemError(L"Received line is too long");
    char buffer[4096];
    const auto n = socket.Receive(buffer, sizeof buffer);
    if (!n) {
      socket.WaitUntil(StreamSocket::Ready::Readable, deadline, L"waiting for a line");
    } else if (*n > 0) {
      splitter_.Feed(std::string_view(buffer, *n), sink);
    } else {
      // A last line ended by the peer's close still counts.
      if (splitter_.Buffered() == 0) throw platform::SystemError(L"Connection closed by the peer");
      // The rest becomes a final line, returned on the next turn; a later close with nothing
      // buffered throws.
      splitter_.Flush(sink);
    }
  }
}

}  // namespace framework::net
