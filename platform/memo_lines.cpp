#include "platform/memo_lines.h"

#include <algorithm>

namespace platform::ui {

size_t MemoLines::CostOf(const std::wstring& line) {
  // The deque's slot, and the heap block (with the allocator's header) of a
  // text too long to sit in the string itself.
  static const size_t kInline = std::wstring().capacity();
  constexpr size_t kHeapHeader = 16;
  const size_t heap = line.capacity() > kInline ? (line.capacity() + 1) * sizeof(wchar_t) + kHeapHeader : 0;
  return sizeof(std::wstring) + heap;
}

void MemoLines::Append(std::wstring line) {
  bytes_ += CostOf(line);
  chars_ += line.size();
  lines_.push_back(std::move(line));
  while (bytes_ > budget_ && lines_.size() > 1) {
    bytes_ -= CostOf(lines_.front());
    chars_ -= lines_.front().size();
    lines_.pop_front();
    ++first_;
  }
}

void MemoLines::Clear() {
  first_ = End();
  lines_.clear();
  bytes_ = 0;
  chars_ = 0;
}

TextPosition MemoLines::Finish() const {
  return lines_.empty() ? Start() : TextPosition{End() - 1, lines_.back().size()};
}

TextPosition MemoLines::Clamp(TextPosition at) const {
  if (lines_.empty() || at.line < first_) return Start();
  if (at.line >= End()) return Finish();
  return {at.line, std::min(at.offset, (*this)[at.line].size())};
}

std::wstring MemoLines::Between(TextPosition from, TextPosition to) const {
  from = Clamp(from);
  to = Clamp(to);
  std::wstring text;
  if (to < from || lines_.empty()) return text;
  for (uint64_t n = from.line; n <= to.line; ++n) {
    const std::wstring& line = (*this)[n];
    const size_t begin = n == from.line ? from.offset : 0;
    const size_t end = n == to.line ? to.offset : line.size();
    text.append(line, begin, end - begin);
    if (n != to.line) text += L"\r\n";
  }
  return text;
}

std::wstring MemoLines::Tail(size_t max_chars) const {
  size_t count = 0, length = 0;
  for (auto it = lines_.rbegin(); it != lines_.rend() && length + it->size() + 2 <= max_chars; ++it) {
    length += it->size() + 2;
    ++count;
  }
  std::wstring text;
  if (count == 0) {
    if (lines_.empty() || max_chars == 0) return text;
    text = lines_.back() + L"\r\n";
    size_t cut = text.size() - max_chars;
    if (cut < text.size() && text[cut] >= 0xDC00 && text[cut] <= 0xDFFF) ++cut;
    return text.substr(cut);
  }
  text.reserve(length);
  for (size_t i = lines_.size() - count; i < lines_.size(); ++i) text.append(lines_[i]).append(L"\r\n");
  return text;
}

uint64_t MemoLines::OffsetOf(TextPosition at) const {
  at = Clamp(at);
  uint64_t offset = at.offset;
  for (uint64_t n = first_; n < at.line; ++n) offset += (*this)[n].size() + 2;
  return offset;
}

TextPosition MemoLines::PositionOf(uint64_t offset) const {
  for (uint64_t n = first_; n < End(); ++n) {
    const size_t size = (*this)[n].size();
    // An offset inside a line end is the end of its line.
    if (offset <= size + 1) return {n, static_cast<size_t>(std::min<uint64_t>(offset, size))};
    offset -= size + 2;
  }
  return Finish();
}

std::vector<size_t> WrapRows(std::wstring_view text, const int* extents, int width) {
  std::vector<size_t> rows{0};
  const auto blank = [&text](size_t i) { return text[i] == L' ' || text[i] == L'\t'; };
  size_t start = 0;
  int base = 0;  // where the row starts, in the line's extents
  for (;;) {
    size_t end = start;
    while (end < text.size() && extents[end] - base <= width) ++end;
    if (end == text.size()) return rows;
    size_t next = end;
    if (blank(end)) {
      // Blanks at the edge hang past it; the next row starts with the word after them.
      while (next < text.size() && blank(next)) ++next;
      if (next == text.size()) return rows;
    } else {
      size_t after_blank = end;
      while (after_blank > start && !blank(after_blank - 1)) --after_blank;
      if (after_blank > start) {
        next = after_blank;
      } else {
        // One word wider than the row: cut it, keeping a surrogate pair whole.
        next = std::max(end, start + 1);
        if (next < text.size() && text[next - 1] >= 0xD800 && text[next - 1] <= 0xDBFF)
          next += next - 1 > start ? -1 : 1;
      }
    }
    if (next >= text.size()) return rows;
    rows.push_back(next);
    start = next;
    base = extents[next - 1];
  }
}

}  // namespace platform::ui
