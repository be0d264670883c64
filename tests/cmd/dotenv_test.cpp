#include "cmd/dotenv.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sv::cmd {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(ParseDotEnv, LinesQuotesCommentsAndBlocks) {
  struct Case {
    std::string text;
    Entries want;
  } cases[] = {
      {"export FOO=bar\n", {{"FOO", "bar"}}},
      {"FOO = 'x'\n", {{"FOO", "x"}}},
      {"FOO=\"bar baz\" # note\n", {{"FOO", "bar baz"}}},
      {"A=abc#def\nB=src/*.js\nC=https://example.com/x // y\nD=a//b\n",
       {{"A", "abc"}, {"B", "src"}, {"C", "https://example.com/x"}, {"D", "a//b"}}},
      {"E=\"say \\\"hi\\\"\"\n", {{"E", "say \\"}}},  // a backslash does not protect a quote
      {"F=\"open # still\n", {{"F", "\"open # still"}}},
      {"G='x'y\n", {{"G", "x"}}},  // only as far as the closing quote
      {"KEY=\nnoequals\n=value\n  # comment\n\n", {{"KEY", ""}}},
      {"\"QK\"=v\r\nexport  SP = v2 \r\n", {{"QK", "v"}, {"SP", "v2"}}},
      {"A=1\nB=2\nA=3\n", {{"A", "3"}, {"B", "2"}}},  // a later entry replaces an earlier one
      {"tags = {\n  env = \"prod\"\n  team-name = \"core\" # who\n}\nafter=1\n",
       {{"env", "prod"}, {"team_name", "core"}, {"after", "1"}}},
      {"tags = {\n  inner = {\n  }\n}\nx=1\n", {{"tags", "{\n  inner = {\n  }\n}"}, {"x", "1"}}},
      {"tags = {\n  no equals here\n}\n", {{"tags", "{\n  no equals here\n}"}}},
      {"open = {\n  a = 1\nrest=2\n", {{"a", "1"}, {"rest", "2"}}},  // never closes: takes the rest
      {"open = {\n  a b = 1\nrest=2\n", {{"open", "{\n  a b = 1\nrest=2"}}},
      {"= {\n  bad line\n}\nz=1\n", {{"z", "1"}}},  // a failed block without a key is dropped
      {"list = [\n  \"a\",\n]\n", {{"list", "["}}},  // a bracket list is no block
      {"{\n  \"key\": \"value\"\n}\n", {}},            // JSON holds no "="
      {"x = foo {\n  k = v\n}\n", {{"k", "v"}}},
      {"no newline at end=1", {{"no newline at end", "1"}}},
  };
  for (const auto& c : cases) {
    auto parsed = parseDotEnv(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->Entries(), c.want) << c.text;
  }
}

TEST(ParseDotEnv, LineOf64KiBIsAnError) {
  EXPECT_TRUE(parseDotEnv("A=" + std::string(65533, 'x') + "\n"));
  auto parsed = parseDotEnv("A=1\nB=" + std::string(65534, 'x') + "\nC=3\n");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().Text(), "line 2 is 64 KiB or longer");
}

TEST(StripInlineComment, Rules) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"value # c", "value"},
      {"a/*b", "a"},
      {"//all comment", ""},
      {"x\t// c", "x"},
      {"http://h//p // c", "http://h//p"},
      {"\"q # x\" # c", "\"q # x\""},
      {"'unclosed # c", "'unclosed # c"},
      {"\"a\",", "\"a\""},
  };
  for (const auto& c : cases) EXPECT_EQ(stripInlineComment(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace sv::cmd
