#include "cmd/inject/dump.hpp"
#include "cmd/inject/load.hpp"

#include <gtest/gtest.h>

namespace sv::cmd {
namespace {

TEST(EnvText, DotEnvValues) {
  struct Case {
    std::string value, want;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      // An escaped character is only read back inside double quotes.
      {"C:\\dir", "\"C:\\\\dir\""},
      {"say\"hi", "\"say\\\"hi\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},  // one pass: the inserted backslash is not doubled again
      // What the reader would take as a quote, a block, a comment or trim.
      {"'q'", "\"'q'\""},
      {"{x", "\"{x\""},
      {"[a,b]", "\"[a,b]\""},
      {"//c", "\"//c\""},
      {"a/*b", "\"a/*b\""},
      {"a//b", "a//b"},
      {"\xC2\xA0nbsp", "\"\xC2\xA0nbsp\""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"$HOME", "\"$HOME\""},
      {"`id`", "\"`id`\""},
      {"wow!", "\"wow!\""},
      {"#tag", "\"#tag\""},
      {"tab\there", "\"tab\there\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"line1\nline2", "\"line1\nline2\""},  // the line feed stays as it is
      {"it's=fine;ok", "it's=fine;ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteEnvValue(c.value), c.want) << c.value;
}

TEST(EnvText, ShellValues) {
  struct Case {
    std::string value, shell, want;
  } cases[] = {
      {"it's", "sh", "'it'\\''s'"},
      {"it's", "fish", "'it\\'s'"},
      {"it's", "FISH", "'it\\'s'"},
      {"it's", "powershell", "'it'\\''s'"},
      {"", "bash", "''"},
      {"", "fish", "''"},
      {"a\\b$`\"\n", "zsh", "'a\\b$`\"\n'"},  // nothing but the quote needs care
      {"end\\", "fish", "'end\\\\'"},
      {"two\\\\", "fish", "'two\\\\\\\\'"},
      {"$x\n`y`\"", "fish", "'$x\n`y`\"'"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteShellValue(c.value, c.shell), c.want) << c.value << " " << c.shell;
}

}  // namespace
}  // namespace sv::cmd
