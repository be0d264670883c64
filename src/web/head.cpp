/*
 * Screens a raw request head before the HTTP library sees it, and builds the answer sent when that
 * screen fails. HeadEnd finds where the buffered head stops. CheckHead walks its header lines and
 * returns 0 or a refusal status. RawRefusal writes that status as a complete response that carries
 * AnswerHeaders and closes the connection.
 */
#include "web/head.hpp"

#include <optional>

#include "util/text.hpp"

namespace sv::web {
namespace {

// Statuses without a reason phrase of their own read as "Error".
std::string_view StatusLine(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

// "Name: value" split at the first colon; the name lower-cased, the value
// without surrounding blanks.
std::pair<std::string, std::string> Field(std::string_view line) {
  size_t colon = line.find(':');
  // A line without a colon yields an empty name, which matches none of the headers CheckHead
  // counts.
  if (colon == std::string_view::npos) return {"", ""};
  return {ToLower(line.substr(0, colon)), TrimSpace(line.substr(colon + 1))};
}

}  // namespace

size_t HeadEnd(std::string_view text) {
  // Tolerates bare line feeds as the library does.
  size_t crlf = text.find("\r\n\r\n");
  size_t lf = text.find("\n\n");
  size_t end = std::string_view::npos;
  if (crlf != std::string_view::npos) end = crlf + 4;
  // The earlier terminator wins. In "A\n\nB\r\n\r\n" the bare pair at 1 ends the head at 3, before
  // the CRLF pair at 4.
  if (lf != std::string_view::npos && (end == std::string_view::npos || lf + 2 < end)) end = lf + 2;
  return end;
}

int CheckHead(std::string_view head) {
  int hosts = 0;
  bool chunked = false;
  std::optional<std::string> length;
  bool first = true;
  while (!head.empty()) {
    size_t nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    // The last line may lack a line feed; the loop still judges it.
    head = nl == std::string_view::npos ? std::string_view() : head.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (first) {
      first = false;  // the request line: its length is the library's to judge (414)
      continue;
    }
    if (line.size() > kMaxHeaderLineBytes) return 431;
    auto [name, value] = Field(line);
    if (name == "host") ++hosts;
    if (name == "transfer-encoding") chunked = true;
    if (name == "content-length") {
      // "5, 5" is one length written twice; anything else is two.
      for (size_t at = 0; at <= value.size();) {
        size_t comma = value.find(',', at);
        std::string one = TrimSpace(std::string_view(value).substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (one.empty() || one.find_first_not_of("0123456789") != std::string::npos) return 400;
        if (length && *length != one) return 400;
        length = one;
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    }
  }
  if (hosts > 1) return 400;
  // Any Transfer-Encoding header counts here, whatever its value.
  if (length && chunked) return 400;
  return 0;
}

const std::vector<std::pair<std::string, std::string>>& AnswerHeaders() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
      {"X-Frame-Options", "DENY"},
      {"Content-Security-Policy",
       "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'"},
  };
  return headers;
}

std::string RawRefusal(int status) {
  std::string body = std::string(StatusLine(status)) + "\n";
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(StatusLine(status)) + "\r\n";
  // Content-Length counts only the body: "Bad Request\n" is 12 bytes.
  for (const auto& [name, value] : AnswerHeaders()) out += name + ": " + value + "\r\n";
  out += "Content-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
         "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  return out + body;
}

}  // namespace sv::web
