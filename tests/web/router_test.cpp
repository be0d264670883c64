/*
 * Tests the request router and the percent-encoding helpers it relies on. Match takes a method and
 * a raw path and returns a Routed result. On a hit it holds the route and the decoded name
 * segments in params, and for static files the rest of the path. On a miss it holds 404, or 405
 * with the Allow list. PercentEncode and PercentDecode are also checked to round-trip every
 * non-zero byte.
 */
#include "web/router.hpp"

#include "util/encoding.hpp"

#include <gtest/gtest.h>

namespace sv::web {
namespace {

// Each segment is decoded only after the path is split, so %2F becomes a slash inside one
// parameter, not a new segment. Multibyte UTF-8 escapes come back as their raw bytes.
TEST(Router, MatchesEachRouteWithDecodedSegments) {
  struct Case {
    const char* method;
    const char* path;
    Route route;
    std::vector<std::string> params;
  };
  const Case cases[] = {
      {"GET", "/", Route::kIndex, {}},
      {"HEAD", "/", Route::kIndex, {}},
      {"GET", "/static/htmx.min.js", Route::kStatic, {}},
      {"GET", "/projects/app/secrets", Route::kSecretList, {"app"}},
      {"POST", "/projects/app/secrets", Route::kSetSecret, {"app"}},
      {"DELETE", "/projects/app/secrets/DB.URL", Route::kDeleteSecret, {"app", "DB.URL"}},
      {"GET", "/projects/app/secrets/K/reveal", Route::kRevealSecret, {"app", "K"}},
      {"GET", "/projects/app/secrets/K/row", Route::kSecretRow, {"app", "K"}},
      {"GET", "/projects/app/secrets/K/edit", Route::kEditSecret, {"app", "K"}},
      {"PUT", "/projects/app/secrets/K", Route::kUpdateSecret, {"app", "K"}},
      {"POST", "/projects", Route::kCreateProject, {}},
      {"DELETE", "/projects/app", Route::kDeleteProject, {"app"}},
      // An encoded slash stays inside its segment.
      {"GET", "/projects/a%2Fb/secrets", Route::kSecretList, {"a/b"}},
      {"GET", "/projects/%E2%9C%93/secrets", Route::kSecretList, {"\xE2\x9C\x93"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    Routed r = Match(c.method, c.path);
    ASSERT_TRUE(r.route.has_value());
    EXPECT_EQ(*r.route, c.route);
    EXPECT_EQ(r.params, c.params);
  }
  // The static route hands back the rest of the path still encoded.
  EXPECT_EQ(Match("GET", "/static/a%20b.js").rest, "a%20b.js");
}

// A path that fits no route shape gets 404, including an empty path, a doubled or trailing slash
// and a broken escape. A known shape with the wrong method gets 405, and allow lists the accepted
// methods, comma-joined and in alphabetical order in every case here.
TEST(Router, RefusesWithNotFoundOrTheAllowedMethods) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* allow;
  };
  const Case cases[] = {
      {"GET", "/index.html", 404, ""},
      {"GET", "", 404, ""},
      {"GET", "/projects//secrets", 404, ""},        // an empty segment is no name
      {"GET", "/projects/a%zz/secrets", 404, ""},    // nor a broken escape
      {"GET", "/projects/app/secrets/", 404, ""},
      {"GET", "/projects/a/b/secrets", 404, ""},
      {"PATCH", "/projects", 405, "POST"},
      {"GET", "/projects", 405, "POST"},
      {"DELETE", "/projects/app/secrets", 405, "GET, HEAD, POST"},
      {"POST", "/", 405, "GET, HEAD"},
      {"GET", "/projects/app", 405, "DELETE"},
      {"POST", "/projects/app/secrets/K", 405, "DELETE, PUT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    Routed r = Match(c.method, c.path);
    EXPECT_FALSE(r.route.has_value());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.allow, c.allow);
  }
}

// Only letters, digits and - _ . ~ pass through unchanged. Every other byte, slash and percent
// sign included, becomes % followed by two upper-case hex digits.
TEST(Router, PercentEncodesEveryByteButTheUnreservedAndDecodesBack) {
  EXPECT_EQ(PercentEncode("x/../victim"), "x%2F..%2Fvictim");
  EXPECT_EQ(PercentEncode("My App#1?%"), "My%20App%231%3F%25");
  EXPECT_EQ(PercentEncode("a-b_c.d~"), "a-b_c.d~");
  EXPECT_EQ(PercentEncode("\xE2\x9C\x93+&="), "%E2%9C%93%2B%26%3D");
  std::string every;
  // The loop starts at 1, so the zero byte is left out.
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  std::string encoded = PercentEncode(every);
  EXPECT_EQ(encoded.find_first_of("/?# +&"), std::string::npos);
  // Decoding the full encoding gives back every byte, so the two functions round-trip.
  EXPECT_EQ(PercentDecode(encoded), every);
  // One segment, decoded once: the router hands the name back whole.
  EXPECT_EQ(Match("DELETE", "/projects/" + PercentEncode("x/../victim")).params,
            std::vector<std::string>{"x/../victim"});
}

// A plus stays a plus rather than becoming a space, and lower-case hex is accepted. A lone
// percent, a single hex digit, a non-hex digit or a trailing percent make the decode fail.
TEST(Router, PercentDecodesOrRefuses) {
  EXPECT_EQ(PercentDecode("a%41+b%2f"), "aA+b/");
  EXPECT_EQ(PercentDecode(""), "");
  for (const char* bad : {"%", "%4", "%G1", "a%"}) EXPECT_FALSE(PercentDecode(bad)) << bad;
}

}  // namespace
}  // namespace sv::web
