// Line and column of findings, counted in characters.
#include "scan/position.hpp"

#include <gtest/gtest.h>

#include <string>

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
}

}  // namespace
}  // namespace sv::scan
