/*
 * Tests the checks run on a raw request head before it is handed on: finding where the head ends,
 * refusing heads that a lax parser could read two ways, and building a raw refusal response.
 * CheckHead returns 0 to let a head pass, or else the HTTP status to answer with.
 */
#include "web/head.hpp"

#include <gtest/gtest.h>

namespace sv::web {
namespace {

// The offset points just past the blank line. With CRLF, 16 bytes of request line plus 9 of Host
// plus 2 of blank line give 27; with bare LF, 15 + 8 + 1 gives 24. Without a blank line the result
// is npos.
TEST(Head, EndsAtTheEmptyLine) {
  EXPECT_EQ(HeadEnd("GET / HTTP/1.1\r\nHost: a\r\n\r\nbody"), 27u);
  EXPECT_EQ(HeadEnd("GET / HTTP/1.1\nHost: a\n\nbody"), 24u);
  EXPECT_EQ(HeadEnd("GET / HTTP/1.1\r\nHost: a\r\n"), std::string::npos);
}

// A repeated Content-Length is accepted only when all its values agree, whether on separate lines,
// in another case or joined by commas. Conflicting, negative or empty lengths, a second Host, or
// Content-Length together with Transfer-Encoding all give 400.
TEST(Head, RefusesWhatALaxParserWouldTakeInTwoWays) {
  const std::string line = "GET / HTTP/1.1\r\n";
  struct Case {
    std::string headers;
    int status;
  };
  // "X: " followed by kMaxHeaderLineBytes bytes is over the limit and gives 431. Three fewer bytes
  // make the line, without its CRLF, exactly kMaxHeaderLineBytes long, and that passes.
  const Case cases[] = {
      {"Host: a\r\nContent-Length: 5\r\n", 0},
      {"Host: a\r\nContent-Length: 5\r\ncontent-length: 5\r\n", 0},  // the same length twice
      {"Host: a\r\nContent-Length: 5, 5\r\n", 0},
      {"Host: a\r\nContent-Length: 5\r\nContent-Length: 6\r\n", 400},
      {"Host: a\r\nContent-Length: 5, 6\r\n", 400},
      {"Host: a\r\nContent-Length: -1\r\n", 400},
      {"Host: a\r\nContent-Length: \r\n", 400},
      {"Host: a\r\nhost: b\r\n", 400},
      {"Host: a\r\nHost: a\r\n", 400},
      {"Host: a\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n", 400},
      {"Host: a\r\nX: " + std::string(kMaxHeaderLineBytes, 'x') + "\r\n", 431},
      {"Host: a\r\nX: " + std::string(kMaxHeaderLineBytes - 3, 'x') + "\r\n", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckHead(line + c.headers + "\r\n"), c.status) << c.headers.substr(0, 80);
  }
  // The request line is the library's to judge (414).
  EXPECT_EQ(CheckHead("GET /" + std::string(kMaxHeaderLineBytes, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n"), 0);
}

// Refusals built outside the library still carry the no-store, framing, close and nosniff headers.
// The reason phrase follows the blank line as a plain-text body.
TEST(Head, RawRefusalsCarryTheHeadersOfEveryAnswer) {
  std::string raw = RawRefusal(431);
  EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "HTTP/1.1 431 Request Header Fields Too Large");
  for (const char* want : {"\r\nCache-Control: no-store\r\n", "\r\nX-Frame-Options: DENY\r\n",
                           "\r\nConnection: close\r\n", "\r\nX-Content-Type-Options: nosniff\r\n"}) {
    EXPECT_NE(raw.find(want), std::string::npos) << want;
  }
  EXPECT_TRUE(raw.ends_with("\r\n\r\nRequest Header Fields Too Large\n"));
}

}  // namespace
}  // namespace sv::web
