#pragma once
// Cuts one connection's byte stream into lines at a terminator, or into pieces
// of at most `max_length` bytes when no terminator comes. Shared by the
// listening and the client sockets of every platform.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

class LineSplitter {
 public:
  // Called per line (without its terminator, eol = true) or per piece cut at
  // the length limit (eol = false).
  using Sink = std::function<void(std::string_view text, bool eol)>;

  explicit LineSplitter(size_t max_length) : max_length_(max_length) {}

  // An empty terminator hands data on as it arrives.
  void SetTerminator(std::string terminator) { terminator_ = std::move(terminator); }
  const std::string& Terminator() const { return terminator_; }

  void Feed(std::string_view bytes, const Sink& sink);
  // How many leading bytes of `bytes` Feed may take so that what it cuts
  // costs about `budget` at most, each line or piece its length plus
  // `line_cost`: all of them when they fit, else up to the end of the line
  // that reaches the budget (at least one).
  size_t Fitting(std::string_view bytes, size_t budget, size_t line_cost) const;
  // Hands on what is buffered (the last fragment of a closed stream).
  void Flush(const Sink& sink);
  // Bytes held back: less than max_length, and the memory kept follows them.
  size_t Buffered() const { return buffer_.size(); }

 private:
  // Hands on the lines and pieces of `data`, looking for terminators from
  // `scan` on; returns where the unfinished rest begins.
  size_t Cut(std::string_view data, size_t scan, const Sink& sink) const;
  void Trim();

  size_t max_length_;
  std::string terminator_;
  std::string buffer_;
};

}  // namespace platform
