// Rule-based detection over one text: every rule's successive
// non-overlapping matches, in rule order and then text order. A byte that
// is not valid UTF-8 reads as one character, U+FFFD. Package internal; both
// functions are safe to call from several threads at once.
#pragma once

#include <string_view>
#include <vector>

#include "detector/finding.hpp"
#include "util/error.hpp"

namespace sv::detector {

// The raw findings of every rule. One Vectorscan pass tells where each
// rule's matches may end, and a rule's pattern runs only near those places;
// the result is the same as detectSecretsEveryRule's.
std::vector<Finding> detectSecrets(std::string_view text);

// The same for a text the caller has found valid UTF-8, which spares a
// pass over it.
std::vector<Finding> detectSecretsInUtf8(std::string_view text);

// The same findings computed the plain way, each pattern searched over the
// whole text. The reference the prefilter is checked against.
std::vector<Finding> detectSecretsEveryRule(std::string_view text);

// Makes the rule list (each pattern compiles on first use) and loads the
// prefilter database (compiling one when the embedded database does not
// fit this CPU). Fails when neither works, with the reason; detectSecrets
// then runs every pattern whole.
// Later calls give the first call's result at once.
Status LoadRules();

}  // namespace sv::detector
