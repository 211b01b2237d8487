#include "framework/net/line_splitter.h"

#include <algorithm>

namespace framework::net {

// A piece is cut as soon as max_length bytes have gathered without a
// terminator among them, so the result never depends on how the stream was
// segmented: a line of exactly max_length bytes becomes that piece followed by
// an empty line.
size_t LineSplitter::Cut(std::string_view data, size_t scan, const Sink& sink) const {
  size_t start = 0;
  for (;;) {
    const size_t hit = data.find(terminator_, scan);
    if (hit != std::string_view::npos && hit - start < max_length_) {
      sink(data.substr(start, hit - start), true);
      start = scan = hit + terminator_.size();
    } else if (data.size() - start >= max_length_) {
      sink(data.substr(start, max_length_), false);
      start += max_length_;
      scan = std::max(scan, start);
    } else {
      return start;
    }
  }
}

// Received bytes are cut where they lie; only an unfinished rest is copied.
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
  // What was held back is finished first, with as many new bytes as one line
  // or piece of it can take.
  while (!buffer_.empty() && !bytes.empty()) {
    const size_t old_size = buffer_.size();
    const size_t room = max_length_ - old_size;
    const size_t take = room >= bytes.size() ? bytes.size() : std::min(bytes.size(), room + terminator_.size());
    buffer_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    // Only the new bytes (and a terminator straddling the old end) need a look.
    const size_t scan = old_size >= terminator_.size() ? old_size - (terminator_.size() - 1) : 0;
    buffer_.erase(0, Cut(buffer_, scan, sink));
  }
  if (!bytes.empty()) buffer_.assign(bytes.substr(Cut(bytes, 0, sink)));
  Trim();
}

size_t LineSplitter::Fitting(std::string_view bytes, size_t budget, size_t line_cost) const {
  size_t cost = 0;
  size_t start = 0;
  size_t held = buffer_.size();  // the unfinished line's bytes before `bytes`
  while (start < bytes.size() && cost < budget) {
    const size_t room = max_length_ - held;  // before a piece is cut
    const size_t hit = terminator_.empty() ? std::string_view::npos : bytes.find(terminator_, start);
    size_t next;
    if (hit != std::string_view::npos && hit - start < room)
      next = hit + terminator_.size();
    else if (bytes.size() - start >= room)
      next = start + room;
    else
      return bytes.size();  // the rest is held back, at most one unfinished line
    cost += held + (next - start) + line_cost;
    held = 0;
    start = next;
  }
  return start;
}

void LineSplitter::Flush(const Sink& sink) {
  if (buffer_.empty()) return;
  std::string rest;
  rest.swap(buffer_);
  sink(rest, false);
}

// A connection that once held a long piece keeps no room for it afterwards.
void LineSplitter::Trim() {
  constexpr size_t kKept = 1024;
  if (buffer_.capacity() > kKept && buffer_.capacity() > 2 * buffer_.size()) buffer_.shrink_to_fit();
}

}  // namespace framework::net
