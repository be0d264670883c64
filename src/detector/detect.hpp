// Rule-based detection over one text: every rule's successive
// non-overlapping matches, in rule order and then text order. A byte that
// is not valid UTF-8 reads as one character, U+FFFD. Package internal; both
// functions are safe to call from several threads at once.
#pragma once

#include <string_view>
#include <vector>

#include "detector/finding.hpp"

namespace sv::detector {

// The raw findings of every rule. A single pass finds the literals the
// rules begin with, and a pattern runs only where one of its literals
// occurs; the result is the same as detectSecretsEveryRule's.
std::vector<Finding> detectSecrets(std::string_view text);

// The same findings computed the plain way, each pattern searched over the
// whole text. The reference the prefilter is checked against.
std::vector<Finding> detectSecretsEveryRule(std::string_view text);

}  // namespace sv::detector
