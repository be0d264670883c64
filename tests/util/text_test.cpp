/*
 * Tests the text helpers and encoders: Quote's escaping, TrimSpace's Unicode-aware trimming, and
 * TerminalSafe's three ways of showing control characters. It also covers ValidUtf8 on long ASCII
 * runs, Base64 and hex round trips with their error positions, and the JSON writer's escaping, key
 * order and refusal of invalid UTF-8. Most checks are table or loop driven, so each input goes
 * through every mode.
 */
#include "util/text.hpp"

#include <gtest/gtest.h>

#include "util/encoding.hpp"
#include "util/json.hpp"

namespace sv {
namespace {

TEST(Text, QuoteEscapesLikeGo) {
  EXPECT_EQ(Quote("plain"), "\"plain\"");
  EXPECT_EQ(Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(Quote("tab\tnl\n\x01\x7f"), "\"tab\\tnl\\n\\x01\\x7f\"");
  EXPECT_EQ(Quote("caf\xC3\xA9 \xE2\x98\x83"), "\"caf\xC3\xA9 \xE2\x98\x83\"");
  EXPECT_EQ(Quote("\xE2\x80\xA8"), "\"\\u2028\"");
  EXPECT_EQ(Quote("bad\xFF"), "\"bad\\xff\"");
}

TEST(Text, TrimSpaceIsUnicodeAware) {
  EXPECT_EQ(TrimSpace(" \t\r\n x y \v\f"), "x y");
  // Non-ASCII space characters at both ends are removed too.
  EXPECT_EQ(TrimSpace("\xC2\xA0pw\xE2\x80\x83\xE3\x80\x80"), "pw");
  EXPECT_EQ(TrimSpace("\xC3\xA9"), "\xC3\xA9");  // a letter is kept
  EXPECT_EQ(TrimSpace("x\xFF"), "x\xFF");          // invalid bytes are not space
  EXPECT_EQ(TrimSpace("   "), "");
}

TEST(Text, TerminalSafeShowsControlsEscapedOrAsQuestionMarks) {
  struct Case {
    // Each row gives an input and its three renderings. Escaped writes every control as an escape
    // and AsQuestionMarks replaces each with '?'. The KeepingLines mode keeps newline and tab but
    // still replaces carriage return. In the last row, bytes that are not UTF-8 stay raw in both
    // marked forms but are escaped byte by byte in the Escaped form.
    std::string in, escaped, marked, marked_keeping_lines;
  } cases[] = {
      {"a\nb\tc\rd", "a\\nb\\tc\\rd", "a?b?c?d", "a\nb\tc?d"},
      {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f", "?[2J??", "?[2J??"},
      {"\xc2\x9b" "31m \xc2\x85", "\\u009b31m \\u0085", "?31m ?", "?31m ?"},  // C1 controls
      {"caf\xc3\xa9 \xc2\xa0\xe2\x82\xac", "caf\xc3\xa9 \xc2\xa0\xe2\x82\xac", "caf\xc3\xa9 \xc2\xa0\xe2\x82\xac",
       "caf\xc3\xa9 \xc2\xa0\xe2\x82\xac"},
      {"\xff\x9b\xe2\x82\n", "\\xff\\x9b\\xe2\\x82\\n", "\xff\x9b\xe2\x82?", "\xff\x9b\xe2\x82\n"},  // not UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalSafe(c.in, ShowControls::Escaped), c.escaped) << c.in;
    EXPECT_EQ(TerminalSafe(c.in, ShowControls::AsQuestionMarks), c.marked) << c.in;
    EXPECT_EQ(TerminalSafe(c.in, ShowControls::AsQuestionMarksKeepingLines), c.marked_keeping_lines) << c.in;
  }
}

TEST(Text, ValidUtf8FindsABadByteAnywhereInLongAsciiRuns) {
  // Long enough for the wide steps over ASCII, with the odd byte at every
  // place in and between them.
  const std::string ascii(150, 'a');
  // At every position from 0 to 150, a full three-byte sequence, its two-byte prefix, or a lone
  // continuation byte is inserted. A checker that skips ASCII in wide steps must therefore catch
  // the fault at every alignment.
  for (size_t at = 0; at <= ascii.size(); ++at) {
    std::string good = ascii.substr(0, at) + "\xE2\x82\xAC" + ascii.substr(at);
    std::string bad = ascii.substr(0, at) + "\xE2\x82" + ascii.substr(at);  // cut short
    std::string stray = ascii.substr(0, at) + "\x80" + ascii.substr(at);
    EXPECT_TRUE(ValidUtf8(good)) << at;
    EXPECT_FALSE(ValidUtf8(bad)) << at;
    EXPECT_FALSE(ValidUtf8(stray)) << at;
  }
  EXPECT_TRUE(ValidUtf8(""));
  EXPECT_FALSE(ValidUtf8(ascii + "\xED\xA0\x80"));  // a surrogate
}

TEST(Encoding, Base64AndHex) {
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("f"), "Zg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foo"), "Zm9v");
  EXPECT_EQ(*Base64Decode("Zm9vYg=="), "foob");
  // Each error names a byte offset into the input. The rows pin that offset for a short final
  // group, a bad character, data after "==", too much padding, and data after "=".
  EXPECT_EQ(Base64Decode("Zm9vYg=").error().Text(), "illegal base64 data at input byte 4");
  EXPECT_EQ(Base64Decode("Zm9v!mFy").error().Text(), "illegal base64 data at input byte 4");
  EXPECT_EQ(Base64Decode("Zg==Zg==").error().Text(), "illegal base64 data at input byte 2");
  EXPECT_EQ(Base64Decode("Zm9vY===").error().Text(), "illegal base64 data at input byte 5");
  EXPECT_EQ(Base64Decode("Zm9vYg=a").error().Text(), "illegal base64 data at input byte 7");
  // Every byte value at every position of the last group, through both ways.
  std::string bytes;
  // The byte value steps by 131 mod 256; since 131 is odd, all 256 values appear, and the lengths
  // 1 to 600 leave final groups of 1, 2 and 3 bytes.
  for (int n = 0; n < 600; ++n) {
    bytes += static_cast<char>((n * 131 + 7) % 256);
    ASSERT_EQ(*Base64Decode(Base64Encode(bytes)), bytes) << n;
  }
  EXPECT_EQ(HexEncode("\x01\xab"), "01ab");
  EXPECT_EQ(*HexDecode("01AB"), "\x01\xab");
  // An odd number of digits and a non-hex digit are both refused.
  EXPECT_FALSE(HexDecode("abc"));
  EXPECT_FALSE(HexDecode("zz"));
}

TEST(Json, WriterEscapesAndSortsAndRefusesInvalidUtf8) {
  Json doc = {{"b", "<&>\xE2\x80\xA8\xE2\x80\xA9"}, {"a", "\"\\\n\t\x01"}};
  EXPECT_EQ(*JsonDump(doc), R"({"a":"\"\\\n\t\u0001","b":"\u003c\u0026\u003e\u2028\u2029"})");
  // A lone \xE9 byte is not valid UTF-8, so JsonDump returns an error instead of text.
  EXPECT_FALSE(JsonDump(Json("caf\xE9")));
  EXPECT_FALSE(JsonParse("{"));
}

}  // namespace
}  // namespace sv
