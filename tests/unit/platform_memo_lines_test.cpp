// What the memo window keeps, and how it breaks lines into rows.
#include "platform/memo_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using platform::ui::MemoLines;
using platform::ui::TextPosition;
using platform::ui::WrapRows;

TEST(MemoLines, KeepsTheNewestLinesWithinItsBudgetAndNumbersThemForTheRun) {
  MemoLines memo(64 * 1024);
  for (int i = 0; i < 1000; ++i) memo.Append(std::to_wstring(i) + L" " + std::wstring(500, L'x'));
  EXPECT_LE(memo.Bytes(), 64u * 1024);
  EXPECT_GT(memo.Bytes(), 60u * 1024);
  EXPECT_EQ(memo.End(), 1000u);
  EXPECT_GT(memo.First(), 900u);
  EXPECT_EQ(memo[999].substr(0, 4), L"999 ");
  EXPECT_EQ(memo[memo.First()].substr(0, 4), std::to_wstring(memo.First()) + L" ");

  // A line bigger than the whole budget still stays, alone.
  memo.Append(std::wstring(100000, L'y'));
  EXPECT_EQ(memo.First(), 1000u);
  EXPECT_EQ(memo.End(), 1001u);

  memo.Clear();
  EXPECT_TRUE(memo.Empty());
  EXPECT_EQ(memo.Bytes(), 0u);
  memo.Append(L"after");
  EXPECT_EQ(memo.First(), 1001u);  // numbers go on
}

TEST(MemoLines, PositionsAreClampedIntoWhatIsHeldAndTextIsTakenBetweenThem) {
  MemoLines memo(2 * 1024);  // a few dozen short lines on every build
  for (int i = 0; i < 100; ++i) memo.Append(L"line " + std::to_wstring(i));
  const uint64_t first = memo.First();
  ASSERT_GT(first, 0u);
  EXPECT_EQ(memo.Clamp({0, 3}), (TextPosition{first, 0}));  // a line that has gone
  EXPECT_EQ(memo.Clamp({99, 100}), (TextPosition{99, 7}));
  EXPECT_EQ(memo.Clamp({500, 0}), memo.Finish());
  EXPECT_EQ(memo.Between({97, 5}, {99, 4}), L"97\r\nline 98\r\nline");
  EXPECT_EQ(memo.Between({98, 2}, {98, 4}), L"ne");
  EXPECT_EQ(memo.Between({99, 4}, {98, 0}), L"");  // the wrong way round
  const std::wstring all = memo.Between(memo.Start(), memo.Finish());
  EXPECT_EQ(all.rfind(L"line " + std::to_wstring(first) + L"\r\n", 0), 0u);
  EXPECT_EQ(all.substr(all.size() - 9), L"\r\nline 99");
}

// As an edit control's text: each line followed by CR LF, its length kept as
// lines come and go; a smaller buffer gets the newest lines that fit.
TEST(MemoLines, ReadsAsOneTextWhoseTailFitsASmallerBuffer) {
  MemoLines memo(2 * 1024);
  EXPECT_EQ(memo.TextLength(), 0u);
  EXPECT_EQ(memo.Tail(100), L"");
  for (int i = 0; i < 100; ++i) memo.Append(L"line " + std::to_wstring(i));
  const std::wstring all = memo.Between(memo.Start(), memo.Finish()) + L"\r\n";
  EXPECT_EQ(memo.TextLength(), all.size());  // also after the oldest have gone
  EXPECT_EQ(memo.Tail(all.size()), all);
  EXPECT_EQ(memo.Tail(SIZE_MAX), all);
  const struct {
    size_t max;
    std::wstring tail;
  } cases[] = {
      {18, L"line 98\r\nline 99\r\n"},
      {17, L"line 99\r\n"},  // no part of a line when a whole one fits
      {9, L"line 99\r\n"},
      {4, L"99\r\n"},  // not even the newest fits: its end
      {0, L""},
  };
  for (const auto& c : cases) EXPECT_EQ(memo.Tail(c.max), c.tail) << c.max;

  // Never half a surrogate pair (as UTF-16 units on every build).
  const std::wstring pair = {wchar_t(0xD83D), wchar_t(0xDE00)};
  memo.Append(pair + L"x");
  EXPECT_EQ(memo.Tail(4), L"x\r\n");
  EXPECT_EQ(memo.Tail(5), pair + L"x\r\n");
}

TEST(MemoLines, PositionsAndOffsetsIntoTheTextMatch) {
  MemoLines memo(2 * 1024);
  for (int i = 0; i < 100; ++i) memo.Append(L"line " + std::to_wstring(i));
  const uint64_t first = memo.First();
  const std::wstring all = memo.Between(memo.Start(), memo.Finish());
  for (const TextPosition at : {memo.Start(), TextPosition{first + 1, 3}, TextPosition{99, 7}}) {
    const uint64_t offset = memo.OffsetOf(at);
    EXPECT_EQ(memo.Between(memo.Start(), at), all.substr(0, offset));
    EXPECT_EQ(memo.PositionOf(offset), at);
  }
  EXPECT_EQ(memo.OffsetOf({0, 0}), 0u);  // a line that has gone
  // Inside a line end, and past the text: the end of the line, of the text.
  const size_t end_of_first = memo[first].size();
  EXPECT_EQ(memo.PositionOf(end_of_first + 1), (TextPosition{first, end_of_first}));
  EXPECT_EQ(memo.PositionOf(end_of_first + 2), (TextPosition{first + 1, 0}));
  EXPECT_EQ(memo.PositionOf(UINT64_MAX), memo.Finish());
}

TEST(MemoLines, WrapRowsBreaksAsAMemoDoes) {
  // Every character 10 pixels wide.
  const struct {
    const wchar_t* name;
    std::wstring text;
    int width;
    std::vector<size_t> rows;
  } cases[] = {
      {L"empty", L"", 100, {0}},
      {L"fits", L"short", 50, {0}},
      {L"after the last blank", L"aaaa bbbb cccc", 70, {0, 5, 10}},
      {L"blanks at the edge hang", L"abc   def", 30, {0, 6}},
      {L"trailing blanks hang", L"abc   ", 30, {0}},
      {L"a long word is cut", L"abcdefghij", 35, {0, 3, 6, 9}},
      {L"a word after a blank moves whole", L"a bcdefghij", 50, {0, 2, 7}},
      {L"wider than a row: one each", L"abc", 5, {0, 1, 2}},
      {L"a pair stays whole", std::wstring(L"ab") + wchar_t(0xD83D) + wchar_t(0xDE00), 35, {0, 2}},
      {L"a pair alone in a row", std::wstring(1, wchar_t(0xD83D)) + wchar_t(0xDE00) + L"x", 5, {0, 2}},
  };
  for (const auto& c : cases) {
    std::vector<int> extents;
    for (size_t i = 0; i < c.text.size(); ++i) extents.push_back(static_cast<int>(10 * (i + 1)));
    EXPECT_EQ(WrapRows(c.text, extents.data(), c.width), c.rows) << c.name;
  }
}
