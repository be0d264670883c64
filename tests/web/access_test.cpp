#include "web/access.hpp"

#include <gtest/gtest.h>

namespace sv::web {
namespace {

TEST(Access, ServesOnlyTheLoopbackNamesAtOurPort) {
  struct Case {
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"localhost:7777", true},   {"127.0.0.1:7777", true},  {"[::1]:7777", true},
      {"LocalHost:7777", true},   {"localhost:7778", false}, {"localhost", false},
      {"evil.example:7777", false}, {"127.0.0.2:7777", false}, {"::1:7777", false},
      {"localhost.evil:7777", false}, {"", false},          {"0.0.0.0:7777", false},
      {"x.localhost:7777", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HostAllowed(c.host, 7777), c.allowed) << c.host;
}

TEST(Access, TakesTheTokenFromTheAddressOrTheCookie) {
  const std::string token = "ab12";
  struct Case {
    const char* method;
    const char* query;
    const char* cookie;
    Access want;
  };
  const Case cases[] = {
      {"GET", "token=ab12", "", Access::kExchange},
      {"HEAD", "x=1&token=ab12", "", Access::kExchange},
      {"POST", "token=ab12", "", Access::kAllowed},
      {"GET", "", "sv_manage_7777=ab12", Access::kAllowed},
      {"DELETE", "", "a=b; sv_manage_7777=ab12; c=d", Access::kAllowed},
      {"GET", "", "", Access::kRefused},
      {"GET", "token=ab13", "", Access::kRefused},
      {"GET", "token=", "", Access::kRefused},
      {"GET", "token=ab1", "", Access::kRefused},
      {"GET", "", "sv_manage_7778=ab12", Access::kRefused},  // another run's cookie
      {"GET", "", "sv_manage_7777=ab12x", Access::kRefused},
      {"GET", "", "xsv_manage_7777=ab12", Access::kRefused},
      {"GET", "tokens=ab12", "", Access::kRefused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckAccess(c.method, c.query, c.cookie, token, 7777), c.want)
        << c.method << " ?" << c.query << " cookie " << c.cookie;
  }
  EXPECT_EQ(CheckAccess("GET", "", "", "", 7777), Access::kRefused);  // no token, no entry
  EXPECT_EQ(SessionCookie(7777, token), "sv_manage_7777=ab12; Path=/; HttpOnly; SameSite=Strict");
}

TEST(Access, RedirectDropsOnlyTheToken) {
  EXPECT_EQ(WithoutToken("/", "token=ab"), "/");
  EXPECT_EQ(WithoutToken("/p", "a=1&token=ab&b=2"), "/p?a=1&b=2");
  EXPECT_EQ(WithoutToken("/", ""), "/");
}

TEST(Access, OriginRuleExaminesOnlyChangingRequests) {
  struct Case {
    const char* method;
    std::optional<std::string_view> origin;
    bool allowed;
  };
  const Case cases[] = {
      {"POST", "http://localhost:7777", true},
      {"PUT", std::nullopt, true},
      {"DELETE", "", true},
      {"POST", "http://127.0.0.1:7777", false},
      {"DELETE", "http://localhost:7778", false},
      {"PUT", "https://localhost:7777", false},
      {"POST", "http://localhost:7777/", false},
      {"GET", "http://evil.example", true},
      {"HEAD", "http://evil.example", true},
      {"PATCH", "http://evil.example", true},  // no PATCH route: the router refuses it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OriginAllowed(c.method, c.origin, 7777), c.allowed)
        << c.method << " " << c.origin.value_or("(none)");
  }
}

}  // namespace
}  // namespace sv::web
