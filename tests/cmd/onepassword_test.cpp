#include "cmd/sync/onepassword.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sv::cmd {
namespace {

TEST(BuildEnvContent, QuotesOnlyValuesHoldingATriggerCharacter) {
  struct Case {
    std::string value;
    std::string line;  // what follows "K="
  } cases[] = {
      {"plain", "plain\n"},
      {"a=b;c-d_e/f", "a=b;c-d_e/f\n"},
      {"", "\n"},
      {"carriage\rreturn", "carriage\rreturn\n"},  // CR is no trigger
      {"has space", "\"has space\"\n"},
      {"tab\there", "\"tab\there\"\n"},
      {"x#y", "\"x#y\"\n"},
      {"$HOME", "\"$HOME\"\n"},
      {"`id`", "\"`id`\"\n"},
      {"wow!", "\"wow!\"\n"},
      {"it's", "\"it's\"\n"},
      {"say \"hi\"", "\"say \\\"hi\\\"\"\n"},
      {"C:\\dir", "\"C:\\\\dir\"\n"},
      {"\\\"", "\"\\\\\\\"\"\n"},  // one pass: the inserted backslash is not doubled again
      {"one\ntwo", "\"one\ntwo\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildEnvContent({{"K", c.value}}), "K=" + c.line) << c.value;
  }
}

TEST(BuildEnvContent, OneLinePerSecretInKeyOrder) {
  EXPECT_EQ(buildEnvContent({{"b", "2"}, {"B", "x y"}, {"a", "1"}}), "B=\"x y\"\na=1\nb=2\n");
  EXPECT_EQ(buildEnvContent({}), "");
}

TEST(OPInvocations, EachValueIsOneArgument) {
  const std::string title = opNoteTitle("my \"app\"");
  EXPECT_EQ(title, "sv: my \"app\"");
  const std::string content = "A=1\nB=\"x y\"\n";
  EXPECT_EQ(opVaultListArgs(), (std::vector<std::string>{"vault", "list", "--format", "json"}));
  EXPECT_EQ(opItemGetArgs(title, "Team Vault"),
            (std::vector<std::string>{"item", "get", title, "--vault", "Team Vault"}));
  EXPECT_EQ(opItemEditArgs(title, "v", content),
            (std::vector<std::string>{"item", "edit", title, "--vault", "v", "notesPlain=" + content}));
  EXPECT_EQ(opItemCreateArgs(title, "v", content),
            (std::vector<std::string>{"item", "create", "--category", "Secure Note", "--title", title,
                                      "--vault", "v", "notesPlain=" + content}));
}

TEST(ParseOPVaultList, ReadsNamesAndRefusesOtherShapes) {
  auto list = parseOPVaultList(
      R"([{"id":"abc","name":"Private","content_version":3},{"ID":"def","Name":"Team \u0026 Co"},{}])");
  ASSERT_TRUE(list) << list.error().Text();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].id, "abc");
  EXPECT_EQ((*list)[0].name, "Private");
  EXPECT_EQ((*list)[1].name, "Team & Co");
  EXPECT_EQ((*list)[2].name, "");

  for (const char* empty : {"[]", "null", " [ ] \n"}) {
    auto none = parseOPVaultList(empty);
    ASSERT_TRUE(none) << empty;
    EXPECT_TRUE(none->empty()) << empty;
  }

  struct Case {
    std::string text, error;
  } bad[] = {
      {"{\"id\":\"x\"}", "json: cannot unmarshal object into the vault list of type array"},
      {"[1]", "json: cannot unmarshal number into an object"},
      {"[{\"name\":7}]", "json: cannot unmarshal number into field \"name\" of type string"},
  };
  for (const auto& c : bad) {
    auto r = parseOPVaultList(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().Text(), c.error);
  }
  for (const char* text : {"", "[ERROR] not signed in", "[{\"name\":\"x\"}"}) {
    EXPECT_FALSE(parseOPVaultList(text)) << text;
  }
}

TEST(ParseVaultChoice, NumberAtTheStartWithinRange) {
  struct Case {
    std::string answer;
    std::optional<size_t> want;
  } cases[] = {
      {"1", 0},        {"3", 2},         {"  2  ", 1},     {"+2", 1},  {"2 extra", 1},
      {"2abc", 1},     {"0", {}},        {"4", {}},        {"-1", {}}, {"abc", {}},
      {"", {}},        {"x2", {}},       {"99999999999999999999999", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseVaultChoice(c.answer, 3), c.want) << c.answer;
  }
}

}  // namespace
}  // namespace sv::cmd
