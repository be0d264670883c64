// The web manager's route table and the small router that matches a
// request's method and raw path against it. Patterns read like
// "GET /projects/{project}/secrets": a {name} matches one non-empty path
// segment and hands over its percent-decoded text, "{$}" matches only the
// end of the path, and a pattern ending in "/" matches every path below it.
// GET patterns answer HEAD too. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sv::web {

enum class Route {
  kStatic,
  kIndex,
  kSecretList,
  kSetSecret,
  kDeleteSecret,
  kRevealSecret,
  kSecretRow,
  kEditSecret,
  kUpdateSecret,
  kCreateProject,
  kDeleteProject,
};

struct Routed {
  std::optional<Route> route;       // set when method and path matched
  std::vector<std::string> params;  // the wildcards' decoded segments, in order
  std::string rest;                 // for a prefix pattern: the path below it, still encoded
  // When nothing matched: 404, or 405 with the methods the path has.
  int status = 200;
  std::string allow;  // "GET, HEAD, POST"
};

// Matches method and path (the request target without its query, as sent).
Routed Match(std::string_view method, std::string_view raw_path);

// A name is placed in one path segment with sv::PercentEncode (util/encoding).

// "%41b+c" -> "Ab+c" ('+' is a form's space only, not a path's); nullopt
// for a "%" not followed by two hex digits.
std::optional<std::string> PercentDecode(std::string_view text);

}  // namespace sv::web
