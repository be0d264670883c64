// Line and column of findings, counted in characters.
#include "scan/position.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "util/utf8.hpp"

namespace sv::scan {
namespace {

const std::string kAwsKey = "AKIAIOSFODNN7EXAMPLE";

TEST(PositionCounter, CountsLinesAndCharactersNotBytes) {
  std::string text = "one\n\xe2\x82\xac" "ab" + kAwsKey + "\n\tx\xff" "y" + kAwsKey;
  PositionCounter at(text);
  EXPECT_EQ(at.At(0), std::make_pair(1, 1));
  EXPECT_EQ(at.At(text.find(kAwsKey)), std::make_pair(2, 4));  // € is one character
  EXPECT_EQ(at.At(text.rfind(kAwsKey)), std::make_pair(3, 5));  // tab and the bad byte count one each

  // Several lines at once, a cut-short character before a line feed.
  std::string lines = "a\n\xe2\x82\nbb\n\n\xc3\xa9" + kAwsKey;
  PositionCounter far(lines);
  EXPECT_EQ(far.At(1), std::make_pair(1, 2));
  EXPECT_EQ(far.At(lines.find(kAwsKey)), std::make_pair(5, 2));

  // Counts far past what one round of the wide count holds.
  std::string long_text;
  for (int k = 0; k < 5000; ++k) long_text += "ab\n";
  for (int k = 0; k < 3000; ++k) long_text += "\xe2\x82\xac";
  long_text += kAwsKey;
  PositionCounter longer(long_text);
  EXPECT_EQ(longer.At(long_text.find(kAwsKey)), std::make_pair(5001, 3001));
}

// Line and column by the description's reading: decode from the first byte
// up to the offset, a bad byte one character.
std::pair<int, int> decodedUpTo(const std::string& text, size_t offset) {
  std::string_view upto = std::string_view(text).substr(0, offset);
  int line = 1, col = 1;
  for (size_t i = 0; i < upto.size();) {
    utf8::Rune r = utf8::Decode(upto, i);
    if (r.value == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
    i += r.width;
  }
  return {line, col};
}

TEST(PositionCounter, MatchesDecodingFromTheStartOnRandomTexts) {
  // Long lines and short ones, characters of every width, bytes that are
  // not UTF-8 and characters cut short; findings start at ASCII bytes.
  const std::vector<std::string> pieces = {"\n", "\xe2\x82\xac", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xff",
                                           "\xe2\x82", "\x80", "\r\n", "\t"};
  std::mt19937 rng(15);
  for (int round = 0; round < 2030; ++round) {
    // The last rounds have runs of thousands of bytes, longer than one
    // round of the wide count holds, and step far between offsets.
    const bool long_runs = round >= 2000;
    std::string text;
    size_t parts = rng() % 40;
    for (size_t k = 0; k < parts; ++k) {
      size_t run = long_runs ? rng() % 6000 : rng() % 70;
      const char fill = long_runs && rng() % 2 == 0 ? '\n' : 'a';  // every byte of a run of line feeds counts
      text += rng() % 2 == 0 ? pieces[rng() % pieces.size()] : std::string(run, fill);
    }
    PositionCounter at(text);
    for (size_t offset = 0; offset < text.size(); offset += 1 + rng() % (long_runs ? 3000 : 50)) {
      if (static_cast<unsigned char>(text[offset]) >= 0x80) continue;
      ASSERT_EQ(at.At(offset), decodedUpTo(text, offset)) << testing::PrintToString(text) << " at " << offset;
    }
  }
}

}  // namespace
}  // namespace sv::scan
