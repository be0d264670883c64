/*
 * Checks ParseStringObject, the fast reader of flat JSON objects whose values are strings, against
 * JsonParse. Each accepted text must give the same key-to-value map from both readers, and each
 * refused text must fail.
 */
#include "util/flat_json.hpp"

#include <gtest/gtest.h>

#include "util/json.hpp"

namespace sv {
namespace {

// The fast reader must agree with the general one on every object of strings.
TEST(FlatJson, AgreesWithTheGeneralReader) {
  const char* accepted[] = {
      R"({})",
      R"( { "a" : "1" , "b":"" } )",
      R"({"k":"\"\\\/\b\f\n\r\t"})",
      R"({"u":"\u00e9\u2028\ud83d\ude00\u0000x"})",
      R"({"dup":"first","dup":"second"})",
      "{\"raw\":\"caf\xC3\xA9 \xE2\x98\x83\"}",
      R"({"esc":"\u003c\u0026\u003e"})",
  };
  for (const char* text : accepted) {
    auto fast = ParseStringObject(text);
    ASSERT_TRUE(fast) << text << ": " << fast.error().Text();
    auto general = JsonParse(text);
    ASSERT_TRUE(general) << text;
    std::map<std::string, std::string> want;
    for (const auto& [k, v] : general->items()) want[k] = v.get<std::string>();
    EXPECT_EQ(*fast, want) << text;
  }
  // A null value is accepted and read as an empty string; it is checked here, outside the
  // agreement loop.
  EXPECT_EQ(ParseStringObject(R"({"n":null})")->at("n"), "");
  const char* refused[] = {
      "", "[]", "{", R"({"a":1})", R"({"a":"1",})", R"({"a":"1"} x)", R"({"a":"\x"})",
      R"({"a":"\ud800"})", R"({"a":"\udc00"})", "{\"a\":\"line\nbreak\"}", "{\"a\":\"\xFF\"}",
      R"({"a":"\u12"})", R"({a:"1"})",
  };
  for (const char* text : refused) EXPECT_FALSE(ParseStringObject(text)) << text;
}

}  // namespace
}  // namespace sv
