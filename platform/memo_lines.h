#pragma once
// What the memo window keeps and how it breaks a line into rows, apart from
// the window (win32/memo.cpp) so that both are tested on every build.
//
// The memo keeps the most recent lines within a fixed memory budget and drops
// the oldest first: a peer that never stops sending must not exhaust a 32-bit
// process. The log file keeps every line. Lines are numbered from the first of
// the run, so that a position stays valid while older lines go.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

// A place in the text: a line's number and a character offset in it.
struct TextPosition {
  uint64_t line = 0;
  size_t offset = 0;
  friend bool operator<(const TextPosition& a, const TextPosition& b) {
    return a.line != b.line ? a.line < b.line : a.offset < b.offset;
  }
  friend bool operator==(const TextPosition& a, const TextPosition& b) {
    return a.line == b.line && a.offset == b.offset;
  }
  friend bool operator!=(const TextPosition& a, const TextPosition& b) { return !(a == b); }
};

class MemoLines {
 public:
  // Memory for the lines held, their bookkeeping included: about 200,000
  // lines of 80 characters.
  static constexpr size_t kBudgetBytes = 32u << 20;

  explicit MemoLines(size_t budget_bytes = kBudgetBytes) : budget_(budget_bytes) {}

  // Adds a line at the end, dropping the oldest while over the budget (the
  // newest always stays). Constant time, whatever is held.
  void Append(std::wstring line);
  void Clear();

  uint64_t First() const { return first_; }                  // number of the oldest line held
  uint64_t End() const { return first_ + lines_.size(); }   // one past the newest
  bool Empty() const { return lines_.empty(); }
  const std::wstring& operator[](uint64_t number) const { return lines_[number - first_]; }
  size_t Bytes() const { return bytes_; }

  // The text held as one text, as an edit control gives it: each line
  // followed by CR LF.
  uint64_t TextLength() const { return chars_ + 2 * lines_.size(); }
  // The newest lines of that text that fit in `max_chars`; when not even the
  // newest fits, the end of it (never half a surrogate pair).
  std::wstring Tail(size_t max_chars) const;
  // A position as an offset into that text, and back (clamped into it). Both
  // walk the lines held: for a reader's occasional question, not per line.
  uint64_t OffsetOf(TextPosition at) const;
  TextPosition PositionOf(uint64_t offset) const;

  // The position clamped into what is held: a line that has gone becomes the
  // start of the oldest one, an offset past its line's end that end.
  TextPosition Clamp(TextPosition at) const;
  TextPosition Start() const { return {first_, 0}; }
  TextPosition Finish() const;
  // The text between two positions, lines joined by CR LF.
  std::wstring Between(TextPosition from, TextPosition to) const;

 private:
  static size_t CostOf(const std::wstring& line);

  size_t budget_;
  std::deque<std::wstring> lines_;
  uint64_t first_ = 0;
  size_t bytes_ = 0;
  uint64_t chars_ = 0;  // of the lines held, without line ends
};

// Where the rows of a line start when it is wrapped at `width` pixels, given
// extents[i], the width of text[0..i]. As a memo wraps: after the last blank
// that fits, blanks at the edge hanging past it; a word longer than the row is
// cut where the row ends, never inside a surrogate pair; every row holds at
// least one character. The first row starts at 0; an empty line is one row.
std::vector<size_t> WrapRows(std::wstring_view text, const int* extents, int width);

}  // namespace platform::ui
