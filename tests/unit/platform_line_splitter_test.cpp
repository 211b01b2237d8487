// Cutting a byte stream into lines: the result must not depend on how the
// stream was segmented.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/line_splitter.h"

namespace {

struct Piece {
  std::string text;
  bool eol;
  bool operator==(const Piece& o) const { return text == o.text && eol == o.eol; }
};

void PrintTo(const Piece& p, std::ostream* os) {
  *os << "{" << p.text.size() << " bytes \"" << p.text.substr(0, 16) << "\", " << p.eol << "}";
}

struct Case {
  const char* name;
  std::string terminator;
  std::vector<std::string> segments;
  std::vector<Piece> expected;
};

std::vector<std::string> ByteByByte(const std::string& s) {
  std::vector<std::string> out;
  for (char c : s) out.emplace_back(1, c);
  return out;
}

std::vector<Piece> Split(const std::string& terminator, const std::vector<std::string>& segments, size_t max = 8192) {
  platform::LineSplitter splitter(max);
  splitter.SetTerminator(terminator);
  std::vector<Piece> pieces;
  const auto sink = [&](std::string_view text, bool eol) { pieces.push_back({std::string(text), eol}); };
  for (const auto& s : segments) splitter.Feed(s, sink);
  return pieces;
}

}  // namespace

TEST(LineSplitter, CutsAtTheTerminatorAndAtTheLengthLimit) {
  const std::string x8192(8192, 'x');
  const std::vector<Case> cases = {
      {"two lines in one segment", "\n", {"ABC123\nsecond\n"}, {{"ABC123", true}, {"second", true}}},
      {"a line byte by byte", "\n", ByteByByte("split\n"), {{"split", true}}},
      {"CR LF keeps the CR", "\n", {"line\r\n"}, {{"line\r", true}}},
      {"empty lines", "\n", {"\n\na\n"}, {{"", true}, {"", true}, {"a", true}}},
      {"20000 bytes then LF", "\n", {std::string(20000, 'y') + "\n"},
       {{std::string(8192, 'y'), false}, {std::string(8192, 'y'), false}, {std::string(3616, 'y'), true}}},
      {"exactly the limit then LF", "\n", {x8192 + "\n"}, {{x8192, false}, {"", true}}},
      {"exactly the limit then LF, apart", "\n", {x8192, "\n"}, {{x8192, false}, {"", true}}},
      {"exactly the limit then LF, split inside", "\n", {x8192.substr(0, 100), x8192.substr(100) + "\n"},
       {{x8192, false}, {"", true}}},
      {"a two-byte terminator across segments", "\r\n", {"ab\r", "\ncd\r\n"}, {{"ab", true}, {"cd", true}}},
      {"no terminator passes data through", "", {"abc", "de\nf"}, {{"abc", false}, {"de\nf", false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.terminator, c.segments), c.expected) << c.name;
}

TEST(LineSplitter, AnyByteSegmentationGivesTheSameLines) {
  const std::string stream = std::string(9000, 'a') + "\nshort\n" + std::string(8192, 'b') + "\nend";
  const auto whole = Split("\n", {stream});
  EXPECT_EQ(Split("\n", ByteByByte(stream)), whole);
  for (size_t cut : {1u, 8191u, 8192u, 8193u, 9000u, 9001u, 9006u})
    EXPECT_EQ(Split("\n", {stream.substr(0, cut), stream.substr(cut)}), whole) << "cut at " << cut;
}

TEST(LineSplitter, FlushHandsOnTheLastFragmentOnce) {
  platform::LineSplitter splitter(8192);
  splitter.SetTerminator("\n");
  std::vector<Piece> pieces;
  const auto sink = [&](std::string_view text, bool eol) { pieces.push_back({std::string(text), eol}); };
  splitter.Feed("done\nhalf a li", sink);
  EXPECT_EQ(splitter.Buffered(), 9u);
  splitter.Flush(sink);
  splitter.Flush(sink);
  EXPECT_EQ(pieces, (std::vector<Piece>{{"done", true}, {"half a li", false}}));
}

// What may be taken from a socket so that the lines cut from it cost about a
// budget (each line its bytes and 1 here): whole lines, the one that reaches
// it included, at least one.
TEST(LineSplitter, FittingTakesWholeLinesUpToTheBudget) {
  const struct {
    const char* name;
    std::string terminator;
    std::string held;  // fed before, unfinished
    std::string bytes;
    size_t budget, max;
    size_t expected;
  } cases[] = {
      {"all fit", "\n", "", "ab\ncd\nef", 1000, 8192, 8},
      {"empty lines cost their place", "\n", "", std::string(1000, '\n'), 10 * 2, 8192, 10},
      {"the line that reaches the budget", "\n", "", "aaaa\nbbbb\ncccc\n", 2 * 5 + 2 * 1, 8192, 10},
      {"at least one line", "\n", "", "a long line\nmore\n", 1, 8192, 12},
      {"an unfinished rest is all taken", "\n", "", "ab\nunfinished", 100, 8192, 13},
      {"held bytes count in the first line", "\n", std::string(50, 'h'), "x\ny\n", 52, 8192, 2},
      {"pieces at the length limit", "\n", "", std::string(40, 'p'), 2 * (8 + 1), 8, 16},
      {"CR LF", "\r\n", "", "a\r\nb\r\nc\r\n", 2 * 4, 8192, 6},
      {"no terminator: pieces as they come", "", "", std::string(40, 'n'), 8, 16, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::LineSplitter splitter(c.max);
    splitter.SetTerminator(c.terminator);
    splitter.Feed(c.held, [](std::string_view, bool) {});
    ASSERT_EQ(splitter.Buffered(), c.held.size());
    EXPECT_EQ(splitter.Fitting(c.bytes, c.budget, 1), c.expected);
  }
}
