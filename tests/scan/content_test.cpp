// What of a file is scanned: the text test and the blanked "noscan" lines.
#include "scan/content.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sv::scan {
namespace {

TEST(LooksLikeText, ValidUtf8OrFewControlBytes) {
  struct Case {
    std::string bytes;
    bool text;
  };
  auto nonUtf8 = [](size_t size, size_t controls) {
    std::string s(size, 'a');
    s[0] = '\xff';
    for (size_t i = 0; i < controls; ++i) s[1 + i] = '\x01';
    return s;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain\ttext\r\n", true},
      {"caf\xc3\xa9 \xe2\x82\xac", true},
      {std::string("nul\0inside", 10), true},       // valid UTF-8 wins, controls or not
      {nonUtf8(512, 51), true},                      // 51/512 < 0.1
      {nonUtf8(512, 52), false},                     // 52/512 >= 0.1
      {nonUtf8(10, 1), false},                       // exactly one tenth
      {nonUtf8(2000, 51) + std::string(100, '\x02'), true},  // only the first 512 count
      {std::string(100, '\x7f') + "\xff" + std::string(100, '\x80'), true},  // 127 and high bytes do not count
      {"\xff" + std::string(20, '\x0e'), false},
      {"\xff" + std::string(20, '\x0b') + std::string(20, '\x0c'), true},  // VT and FF are allowed
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikeText(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

TEST(BlankNoscanLines, BlanksOnlyMarkedLinesKeepingEveryOffset) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"a\nkey = 1 # NOSCAN\nb", "a\n                \nb"},
      {"x = \"// NoScan\" + y\r\nz", std::string(20, ' ') + "\nz"},  // inside a string; CR blanked too
      {"#noscan\n//noscan\n# no scan", "#noscan\n//noscan\n# no scan"},
      {"# noscan", "        "},
      {"first\n// noscan\n", "first\n         \n"},
      {"", ""},
      {"a # nonoscan\n# nOsCaN x\n// nosca", "a # nonoscan\n          \n// nosca"},
      {"noscan # noscan # noscan", std::string(24, ' ')},
  };
  for (const Case& c : cases) {
    std::string got = BlankNoscanLines(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    EXPECT_EQ(got.size(), c.in.size());
  }
}

}  // namespace
}  // namespace sv::scan
