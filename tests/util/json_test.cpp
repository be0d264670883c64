#include "util/json.hpp"

#include <gtest/gtest.h>

namespace sv {
namespace {

// Every way a text can fail to be JSON reads as one kind of message, with
// the place it failed; none carries the library's exception tag.
TEST(JsonParse, EveryFailureIsAParseErrorWithItsPlace) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"", "parse error at line 1, column 1: syntax error while parsing value - unexpected end "
           "of input; expected '[', '{', or a literal"},
      {"{\"url\":1e999}", "parse error at line 1, column 12: number overflow parsing '1e999'"},
      {"{\n  \"version\": -1e999\n}",
       "parse error at line 2, column 19: number overflow parsing '-1e999'"},
      {"[1" + std::string(400, '0') + "]",
       "parse error at line 1, column 402: number overflow parsing '1" + std::string(400, '0') +
           "'"},
      {"{\"a\":1} ]", "parse error at line 1, column 9: syntax error while parsing value - "
                      "unexpected ']'; expected end of input"},
      {"\"\xFF\"", "parse error at line 1, column 2: syntax error while parsing value - invalid "
                   "string: ill-formed UTF-8 byte; last read: '\"\xFF'"},
  };
  for (const auto& c : cases) {
    auto parsed = JsonParse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().Text(), c.message) << c.text;
  }
}

TEST(JsonParse, NumbersWithinRangeStillParse) {
  EXPECT_EQ(JsonParse("1e308")->get<double>(), 1e308);
  EXPECT_EQ(JsonParse("-1e-999")->get<double>(), 0.0);  // underflow is only a loss of precision
  EXPECT_TRUE(JsonParse("18446744073709551616")->is_number_float());
  EXPECT_EQ(JsonParse(R"({"a":[1,{"b":null}]})")->dump(), R"({"a":[1,{"b":null}]})");
}

}  // namespace
}  // namespace sv
