// A request's head (request line and header lines, up to the empty line)
// as it arrived, judged before the HTTP library parses it: requests the
// library would take in a lax way are refused here. Pure functions; safe
// from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sv::web {

// No header line may be longer, and no head more than kMaxHeadBytes.
inline constexpr size_t kMaxHeaderLineBytes = 8 << 10;
inline constexpr size_t kMaxHeadBytes = 32 << 10;

// Where the head ends in text (just past its empty line), or npos while
// it is incomplete.
size_t HeadEnd(std::string_view text);

// 0 when the head may go on to the library; else the status to refuse it
// with: 431 for a header line over kMaxHeaderLineBytes, 400 for two Host
// headers, Content-Length values that disagree (or do not read as one
// number), or Content-Length beside Transfer-Encoding.
int CheckHead(std::string_view head);

// The headers every answer carries: no caching, no framing, no referrer,
// and a content policy that admits only the page's own files.
const std::vector<std::pair<std::string, std::string>>& AnswerHeaders();

// A whole plain-text refusal on the wire, closing the connection, for
// requests refused before the library has read them.
std::string RawRefusal(int status);

}  // namespace sv::web
