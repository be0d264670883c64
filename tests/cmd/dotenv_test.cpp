#include "cmd/inject/dotenv.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "cmd/inject/dump.hpp"
#include "cmd/inject/load.hpp"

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
      {"E=\"say \\\"hi\\\"\"\n", {{"E", "say \"hi\""}}},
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
      // The byte order mark some Windows editors put first is no part of the key.
      {"\xEF\xBB\xBF" "DB_URL=x\r\nB=\xEF\xBB\xBF\n", {{"DB_URL", "x"}, {"B", "\xEF\xBB\xBF"}}},
  };
  for (const auto& c : cases) {
    DotEnv parsed = parseDotEnv(c.text);
    EXPECT_EQ(parsed.Entries(), c.want) << c.text;
    EXPECT_TRUE(parsed.Skipped().empty()) << c.text;
  }
}

const char kPem[] =
    "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----";

TEST(ParseDotEnv, QuotedValuesRunToTheirClosingQuote) {
  struct Case {
    std::string text;
    Entries want;
    std::vector<std::string> skipped;  // "KEY: reason"
  } cases[] = {
      {std::string("CERT=\"") + kPem + "\"\nNEXT=1\n", {{"CERT", kPem}, {"NEXT", "1"}}, {}},
      {std::string("CERT='") + kPem + "' # the host's\nNEXT=1\n", {{"CERT", kPem}, {"NEXT", "1"}}, {}},
      // CR LF inside a value reads as LF, like the line ends around it; a
      // lone CR is kept.
      {"A=\"one\r\ntwo\"\r\nB=\"x\ry\"\r\n", {{"A", "one\ntwo"}, {"B", "x\ry"}}, {}},
      // The two escapes dump writes, and no others.
      {"K=\"a\\\"b\"\n", {{"K", "a\"b"}}, {}},
      {"K=\"a\\\\\"\n", {{"K", "a\\"}}, {}},
      {"K=\"C:\\temp\\new\"\n", {{"K", "C:\\temp\\new"}}, {}},
      {"K='a\\'\n", {{"K", "a\\"}}, {}},  // single quotes take no escapes
      {"K=\"\"\n", {{"K", ""}}, {}},
      // Never closed: that key is skipped and reading picks up at the next
      // line that starts an entry.
      {"A=1\nB=\"open # still\nnot an entry\n  C = 3\nexport D=4\n",
       {{"A", "1"}, {"C", "3"}, {"D", "4"}},
       {"B: line 2 opens a quote that is never closed"}},
      {"X='one\nY=\"two\n", {}, {"X: line 1 opens a quote that is never closed",
                                   "Y: line 2 opens a quote that is never closed"}},
      {"X='one\nY='two\n", {{"X", "one\nY="}}, {}},  // a quote closes at the next one, wherever
      {"K=\"a {\nb\"\nL=1\n", {{"K", "a {\nb"}, {"L", "1"}}, {}},  // quoted: no block
      // Over the one value limit: skipped, the rest read.
      {"BIG=\"" + std::string((1 << 20) + 1, 'x') + "\"\nAFTER=1\n", {{"AFTER", "1"}},
       {"BIG: value is larger than 1 MiB"}},
      {"BIG=" + std::string((1 << 20) + 1, 'x') + "\nAFTER=1\n", {{"AFTER", "1"}},
       {"BIG: value is larger than 1 MiB"}},
      {"MAX=" + std::string(1 << 20, 'x') + "\n", {{"MAX", std::string(1 << 20, 'x')}}, {}},
  };
  for (const auto& c : cases) {
    DotEnv parsed = parseDotEnv(c.text);
    EXPECT_EQ(parsed.Entries(), c.want) << c.text.substr(0, 80);
    std::vector<std::string> skipped;
    for (const auto& s : parsed.Skipped()) skipped.push_back(s.key + ": " + s.reason);
    EXPECT_EQ(skipped, c.skipped) << c.text.substr(0, 80);
  }
}

// What dump writes, import reads back byte for byte: values drawn from the
// characters that quoting and reading treat specially.
TEST(ParseDotEnv, ReadsBackEveryValueDumpWrites) {
  const std::vector<std::string> pieces = {
      "a", "Z", "0", " ", "\t", "\n", "\r", "\"", "'", "\\", "$", "`", "!", "#", "=", "{", "}",
      "[", "/", "*", "//", "/*", "\xC3\xA9", "\xE2\x80\xA2", "\xC2\xA0", "\xC2\x85", "\v", "export ", "\\\""};
  std::mt19937 rng(20261216);
  for (int round = 0; round < 2000; ++round) {
    std::string value;
    for (int n = static_cast<int>(rng() % 12); n > 0; --n) value += pieces[rng() % pieces.size()];
    if (value.find("\r\n") != std::string::npos) continue;  // the one pair that reads as LF
    std::string text = "K=" + quoteEnvValue(value) + "\nAFTER=1\n";
    DotEnv parsed = parseDotEnv(text);
    ASSERT_EQ(parsed.Entries(), (Entries{{"K", value}, {"AFTER", "1"}})) << text;
  }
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
