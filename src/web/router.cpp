/*
 * Matches a request's method and raw path against the fixed kRoutes table and turns the outcome
 * into a Routed: the route with its decoded wildcards or prefix remainder, or a 404 or 405 with
 * its Allow list. Match walks the table in order and asks PathMatches about each pattern.
 * PathMatches handles three pattern forms: an exact "/{$}", a trailing-slash prefix, and a
 * segment-by-segment comparison. The path is split before {name} segments are decoded, so an
 * encoded "/" stays inside one parameter.
 */
#include "web/router.hpp"

#include <algorithm>
#include <array>

#include "util/encoding.hpp"

namespace sv::web {
namespace {

struct Pattern {
  std::string_view method;
  std::string_view path;
  Route route;
};

// Registered exactly as the page's requests spell them.
constexpr std::array kRoutes = {
    Pattern{"GET", "/static/", Route::kStatic},
    Pattern{"GET", "/{$}", Route::kIndex},
    Pattern{"GET", "/projects/{project}/secrets", Route::kSecretList},
    Pattern{"POST", "/projects/{project}/secrets", Route::kSetSecret},
    Pattern{"DELETE", "/projects/{project}/secrets/{key}", Route::kDeleteSecret},
    Pattern{"GET", "/projects/{project}/secrets/{key}/reveal", Route::kRevealSecret},
    Pattern{"GET", "/projects/{project}/secrets/{key}/row", Route::kSecretRow},
    Pattern{"GET", "/projects/{project}/secrets/{key}/edit", Route::kEditSecret},
    Pattern{"PUT", "/projects/{project}/secrets/{key}", Route::kUpdateSecret},
    Pattern{"POST", "/projects", Route::kCreateProject},
    Pattern{"DELETE", "/projects/{project}", Route::kDeleteProject},
};

// Splits on every "/" after the first character and keeps empty segments: "/projects/" gives
// {"projects", ""} and "/" gives {""}.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 1;  // past the leading "/"
  while (true) {
    size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

// Whether path fits the pattern's path; fills what the route hands over.
bool PathMatches(std::string_view pattern, std::string_view path, Routed* out) {
  if (path.empty() || path[0] != '/') return false;
  // Dropping the last three characters keeps the slash, so "/{$}" leaves "/" and only the bare
  // root matches.
  if (pattern.ends_with("/{$}")) return path == pattern.substr(0, pattern.size() - 3);
  if (pattern.ends_with('/')) {
    if (!path.starts_with(pattern)) return false;
    out->rest = std::string(path.substr(pattern.size()));
    return true;
  }
  auto want = Segments(pattern);
  auto have = Segments(path);
  // "/projects/" has two segments, the second empty, so it reaches the {project} comparison only
  // to be refused there.
  if (want.size() != have.size()) return false;
  std::vector<std::string> params;
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i].starts_with('{')) {
      auto decoded = PercentDecode(have[i]);
      if (have[i].empty() || !decoded) return false;
      params.push_back(std::move(*decoded));
    } else if (want[i] != have[i]) {
      return false;
    }
  }
  out->params = std::move(params);
  return true;
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two characters must follow the '%'. For "a%4" (size 3, i=1), 3 >= 3 holds, so decoding
    // fails.
    if (i + 2 >= text.size()) return std::nullopt;
    auto byte = HexDecode(text.substr(i + 1, 2));
    if (!byte) return std::nullopt;
    out += *byte;
    i += 2;
  }
  return out;
}

Routed Match(std::string_view method, std::string_view raw_path) {
  // HEAD is looked up as GET, so every GET pattern also answers HEAD.
  std::string_view as = method == "HEAD" ? "GET" : method;
  std::vector<std::string> allowed;
  for (const Pattern& p : kRoutes) {
    Routed routed;
    if (!PathMatches(p.path, raw_path, &routed)) continue;
    if (p.method == as) {
      routed.route = p.route;
      return routed;
    }
    // A path that matches with the wrong method records that method, but a later pattern with the
    // right method still wins. For POST "/", only "/{$}" matches, so the answer is a 405 with
    // "GET, HEAD".
    allowed.emplace_back(p.method);
    if (p.method == "GET") allowed.emplace_back("HEAD");
  }
  Routed refused;
  // No pattern matched the path under any method.
  if (allowed.empty()) {
    refused.status = 404;
    return refused;
  }
  std::sort(allowed.begin(), allowed.end());
  allowed.erase(std::unique(allowed.begin(), allowed.end()), allowed.end());
  refused.status = 405;
  for (const auto& m : allowed) refused.allow += (refused.allow.empty() ? "" : ", ") + m;
  return refused;
}

}  // namespace sv::web
