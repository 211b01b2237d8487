#include "platform/line_splitter.h"

#include <algorithm>

namespace platform {

// A piece is cut as soon as max_length bytes have gathered without a
// terminator among them, so the result never depends on how the stream was
// segmented: a line of exactly max_length bytes becomes that piece followed by
// an empty line.
void LineSplitter::Feed(std::string_view bytes, const Sink& sink) {
  if (terminator_.empty()) {
    Flush(sink);
    while (!bytes.empty()) {
      const size_t n = std::min(bytes.size(), max_length_);
      sink(bytes.substr(0, n), false);
      bytes.remove_prefix(n);
    }
    return;
  }
  const size_t old_size = buffer_.size();
  buffer_.append(bytes);
  size_t start = 0;
  // Only the new bytes (and a terminator straddling the old end) need a look.
  size_t scan = old_size >= terminator_.size() ? old_size - (terminator_.size() - 1) : 0;
  for (;;) {
    const size_t hit = buffer_.find(terminator_, scan);
    if (hit != std::string::npos && hit - start < max_length_) {
      sink(std::string_view(buffer_).substr(start, hit - start), true);
      start = scan = hit + terminator_.size();
    } else if (buffer_.size() - start >= max_length_) {
      sink(std::string_view(buffer_).substr(start, max_length_), false);
      start += max_length_;
      scan = std::max(scan, start);
    } else {
      break;
    }
  }
  buffer_.erase(0, start);
}

void LineSplitter::Flush(const Sink& sink) {
  if (buffer_.empty()) return;
  std::string rest;
  rest.swap(buffer_);
  sink(rest, false);
}

}  // namespace platform
