/*
 * Tests the request gate of the local management server: which Host headers are served, how the
 * address token is swapped for a session cookie, and which Origin values may come with a changing
 * request. Each test runs a table of cases against one function at port 7777 and prints the input
 * of any failing case.
 */
#include "web/access.hpp"

#include <gtest/gtest.h>

namespace sv::web {
namespace {

// Only the exact port qualifies a name, and the name's case does not matter. A bare name with no
// port, another loopback address, an unbracketed IPv6 form and any name with a prefix or suffix
// are all refused.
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

// The token "ab12" and the session value "cd34" differ, so each case shows which of the two a
// given place accepts.
TEST(Access, TheAddressTokenOnlyTradesForTheCookieWhichHoldsAnotherValue) {
  const std::string token = "ab12", session = "cd34";
  struct Case {
    const char* method;
    const char* query;
    const char* cookie;
    Access want;
  };
  // A matching cookie wins even when a token is also present. The token gives kExchange only on
  // GET, and only as the whole value of a parameter named exactly token, wherever it sits in the
  // query. The cookie name carries the port, and its value must match in full.
  const Case cases[] = {
      {"GET", "token=ab12", "", Access::kExchange},
      {"GET", "x=1&token=ab12", "", Access::kExchange},
      {"HEAD", "token=ab12", "", Access::kRefused},  // a HEAD never uses the token up
      {"POST", "token=ab12", "", Access::kRefused},  // nor does a change
      {"GET", "", "sv_manage_7777=cd34", Access::kAllowed},
      {"GET", "token=ab12", "sv_manage_7777=cd34", Access::kAllowed},
      {"DELETE", "", "a=b; sv_manage_7777=cd34; c=d", Access::kAllowed},
      {"GET", "", "sv_manage_7777=ab12", Access::kRefused},  // the token is no cookie
      {"GET", "token=cd34", "", Access::kRefused},           // nor the cookie a token
      {"GET", "", "", Access::kRefused},
      {"GET", "token=ab13", "", Access::kRefused},
      {"GET", "token=", "", Access::kRefused},
      {"GET", "token=ab1", "", Access::kRefused},
      {"GET", "", "sv_manage_7778=cd34", Access::kRefused},  // another run's cookie
      {"GET", "", "sv_manage_7777=cd34x", Access::kRefused},
      {"GET", "", "xsv_manage_7777=cd34", Access::kRefused},
      {"GET", "tokens=ab12", "", Access::kRefused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckAccess(c.method, c.query, c.cookie, token, session, 7777), c.want)
        << c.method << " ?" << c.query << " cookie " << c.cookie;
  }
  // Even when the expected token and session are empty, empty presented values are still refused.
  EXPECT_EQ(CheckAccess("GET", "token=", "sv_manage_7777=", "", "", 7777), Access::kRefused);
  // Path=/ scopes the cookie to every route, HttpOnly keeps it from page scripts, and
  // SameSite=Strict keeps browsers from sending it on cross-site requests.
  EXPECT_EQ(SessionCookie(7777, session), "sv_manage_7777=cd34; Path=/; HttpOnly; SameSite=Strict");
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
      {"POST", "http://127.0.0.1:7777", true},
      {"PUT", "http://[::1]:7777", true},
      {"POST", "http://127.0.0.1:7778", false},
      {"POST", "http://[::1]", false},
      {"POST", "http://evil.example:7777", false},
      {"POST", "http://LOCALHOST:7777", false},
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
