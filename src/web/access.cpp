/*
 * Decides from a request's Host, Origin, cookie and query whether it may reach the web manager.
 * CheckAccess looks first for the run's session cookie under the port's name from CookieName, and
 * only then for the one-time token in a GET's query. Both comparisons go through SameSecret.
 * HostAllowed and OriginAllowed each accept only the three loopback spellings at the run's port.
 * On kExchange the caller does the actual trade of token for cookie.
 */
#include "web/access.hpp"

#include <vector>

#include "util/text.hpp"
#include "web/router.hpp"

namespace sv::web {
namespace {

// Compares without stopping at the first differing byte, so the time taken
// tells nothing about how much of a guess was right.
bool SameSecret(std::string_view a, std::string_view b) {
  // An empty value never matches, so an empty token or session opens nothing, even against an
  // empty cookie.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Always returns at least one part: "" gives {""}, and "a&&b" gives {"a", "", "b"}.
std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    size_t at = text.find(sep);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool IsTokenParam(std::string_view pair) {
  return pair.substr(0, pair.find('=')) == "token";
}

bool QueryHasToken(std::string_view query, std::string_view token) {
  for (auto pair : Split(query, '&')) {
    // A bare "token" with no "=" is passed over, and "token=" yields an empty value, which
    // SameSecret refuses.
    if (!IsTokenParam(pair) || pair.find('=') == std::string_view::npos) continue;
    auto value = PercentDecode(pair.substr(pair.find('=') + 1));
    if (value && SameSecret(*value, token)) return true;
  }
  return false;
}

bool CookieHasToken(std::string_view header, std::string_view name, std::string_view token) {
  for (auto raw : Split(header, ';')) {
    std::string part = TrimSpace(raw);
    size_t eq = part.find('=');
    // Parts are trimmed before the split, so "a=1; sv_manage_8080=X" still matches. The value
    // after the first "=" is compared as sent, without decoding.
    if (eq == std::string::npos || std::string_view(part).substr(0, eq) != name) continue;
    if (SameSecret(std::string_view(part).substr(eq + 1), token)) return true;
  }
  return false;
}

}  // namespace

bool HostAllowed(std::string_view host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  if (!host.ends_with(suffix)) return false;
  host.remove_suffix(suffix.size());
  return ToLower(host) == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

std::string CookieName(int port) { return "sv_manage_" + std::to_string(port); }

std::string SessionCookie(int port, std::string_view session) {
  return CookieName(port) + "=" + std::string(session) + "; Path=/; HttpOnly; SameSite=Strict";
}

Access CheckAccess(std::string_view method, std::string_view query, std::string_view cookie_header,
                   std::string_view token, std::string_view session, int port) {
  if (CookieHasToken(cookie_header, CookieName(port), session)) return Access::kAllowed;
  // Only a plain visit trades the token: a HEAD from a link checker or a
  // change would use it up without the person ever seeing the page.
  if (method == "GET" && QueryHasToken(query, token)) return Access::kExchange;
  return Access::kRefused;
}

bool OriginAllowed(std::string_view method, std::optional<std::string_view> origin, int port) {
  if (method != "POST" && method != "PUT" && method != "DELETE") return true;
  if (!origin || origin->empty()) return true;
  const std::string suffix = ":" + std::to_string(port);
  for (const char* host : {"http://localhost", "http://127.0.0.1", "http://[::1]"}) {
    if (*origin == host + suffix) return true;
  }
  return false;
}

}  // namespace sv::web
