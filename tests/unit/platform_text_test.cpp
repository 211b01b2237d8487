// Text conversions: UTF-8 both ways, bytes that are not UTF-8 survive, and
// received text kept as its bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/text.h"

using platform::FromSystemText;
using platform::FromUtf8;
using platform::ToSystemText;
using platform::ToUtf8;

// The expected bytes are written out one by one, so ToUtf8 is held to a fixed encoding and not
// only to agreement with its own inverse, FromUtf8.
TEST(Text, KoreanRoundTripsThroughUtf8) {
  const std::wstring text = L"TCP Port가 열리지 않았습니다.";
  const std::string bytes = ToUtf8(text);
  EXPECT_EQ(bytes,
            "TCP Port\xEA\xB0\x80 \xEC\x97\xB4\xEB\xA6\xAC\xEC\xA7\x80 "
            "\xEC\x95\x8A\xEC\x95\x98\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4.");
  EXPECT_EQ(FromUtf8(bytes), text);
  // Beyond the basic plane too.
  EXPECT_EQ(FromUtf8(ToUtf8(L"\U0001F600")), L"\U0001F600");
}

TEST(Text, BytesThatAreNotUtf8SurviveUnchanged) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"0xFF", "a\xFF" "b"},
      {"lone continuation byte", "\x80"},
      {"truncated sequence at the end", "ok\xEA\xB0"},
      {"truncated sequence in the middle", "\xEA\xB0z"},
      {"cp949 text", "\xC0\xCC\xB9\xCC"},  // 이미 in code page 949
      {"overlong slash", "\xC0\xAF"},
      {"encoded surrogate", "\xED\xA0\x80"},
      {"NUL inside", std::string("a\0b", 3)},
  };
  // Each case goes through both pairs, FromUtf8 then ToUtf8 and FromSystemText then ToSystemText,
  // and the exact input must come back; the NUL case is built with an explicit length of 3 so its
  // middle byte is kept.
  for (const auto& c : cases) {
    const std::wstring text = FromUtf8(c.bytes);
    EXPECT_EQ(ToUtf8(text), c.bytes) << c.name;
    EXPECT_EQ(ToSystemText(FromSystemText(c.bytes)), c.bytes) << c.name;
  }
  // Each stray byte stands for one character of its own.
  EXPECT_EQ(FromUtf8("a\xFF" "b").size(), 3u);
}

TEST(Text, ReceivedTextKeepsItsBytesAndDecodesAsTheSystemDoes) {
  for (const std::string& bytes : {std::string("ABC123"), std::string("x\xC0\xCC\xFF y"), std::string("\xEA\xB0\x80"),
                                  std::string(9, 'z') + "\x80" + std::string(20, 'z')}) {
    const platform::SystemText text(bytes);
    EXPECT_EQ(text.Bytes(), bytes);
    EXPECT_EQ(text.Wide(), FromSystemText(bytes));
    // AsciiLength must be the index of the first non-ASCII byte these inputs use, or the full size
    // when there is none: 1 for the string starting with "x\xC0", and 9 for the 30-byte string
    // whose stray byte follows nine 'z'.
    EXPECT_EQ(platform::AsciiLength(bytes), std::min(bytes.find_first_of("\x80\xC0\xEA\xFF"), bytes.size()));
  }
  // The length 12 keeps the NUL at index 6 inside the string, so FindNul reports 6 and Before(6)
  // yields only the bytes ahead of it.
  const platform::SystemText with_nul(std::string("before\0after", 12));
  ASSERT_EQ(with_nul.FindNul(), 6u);
  EXPECT_EQ(with_nul.Before(with_nul.FindNul()).Bytes(), "before");
  EXPECT_EQ(platform::SystemText("no nul").FindNul(), std::string::npos);

  // The leading "[" shows that AppendSystemText keeps what the string already holds and adds the
  // converted text at its end, over two calls in order.
  std::string out = "[";
  platform::AppendSystemText(out, L"Recv : ");
  platform::AppendSystemText(out, L"가");
  EXPECT_EQ(out, "[Recv : " + ToSystemText(L"가"));
}
