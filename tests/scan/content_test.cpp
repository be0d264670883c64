// What of a file is scanned: the text test and the blanked "noscan" lines.
#include "scan/content.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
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

// The description's reading, line by line, against which the wide search
// is checked.
std::string blankByLines(const std::string& text) {
  std::string out;
  size_t begin = 0;
  for (;;) {
    size_t end = text.find('\n', begin);
    std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool marked = lower.find("# noscan") != std::string::npos || lower.find("// noscan") != std::string::npos;
    out += marked ? std::string(line.size(), ' ') : line;
    if (end == std::string::npos) return out;
    out += '\n';
    begin = end + 1;
  }
}

TEST(BlankNoscanLines, MatchesTheLineByLineReadingOnRandomTexts) {
  // Pieces that make near misses common: the word in mixed case, markers
  // without their space, lone "n"s five bytes apart, bytes that fold only
  // by a bit (0x4E|0x20 is "n", so is 0x6E; 0xCE is not), line feeds.
  const std::vector<std::string> pieces = {"noscan", "NoScAn", "nOSCAN", "# ", "// ", "#", "/", " ", "n",
                                           "nxxxxn", "\n", "\r", "x", "\xce", "\xc3\xa9", "noscaN\n", "nosca"};
  std::mt19937 rng(15);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    size_t parts = rng() % 60;
    for (size_t k = 0; k < parts; ++k) {
      text += rng() % 3 == 0 ? pieces[rng() % pieces.size()] : std::string(rng() % 40, "abn "[rng() % 4]);
    }
    ASSERT_EQ(BlankNoscanLines(text), blankByLines(text)) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace sv::scan
