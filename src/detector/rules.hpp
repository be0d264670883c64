// The secret rule table: 115 patterns in RE2 syntax with their severities,
// secret groups and the literals every match must begin with. The compiled
// list is built on first use and never changes afterwards, so it may be read
// from any number of threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace sv::detector {

enum class Severity { Critical, High, Medium, Low, Warning };

// The confidence reported for findings of a rule of this severity.
double ConfidenceOf(Severity severity);

// Where a match may begin relative to an occurrence of one of its literals.
// The prefilter only needs a superset of the real starts; the pattern decides.
enum class StartModel {
  // The match begins with the literal itself.
  AtLiteral,
  // `[0-9]{8,12}:` — the literal is the last digit and the colon, so the
  // match begins 7 to 11 bytes before it.
  DigitsBeforeColon,
  // `(?m)^\s*NAME` — the match begins at a line start inside the run of
  // white space that leads up to the literal.
  LineStartBefore,
};

struct RuleDef {
  std::string_view id;
  Severity severity;
  int secret_group;  // 0: the whole match
  std::string_view pattern;
  // '|'-separated; a match of the pattern always begins (as StartModel says)
  // with one of these, compared without ASCII case when the pattern is
  // case-insensitive as a whole.
  std::string_view literals;
  StartModel start = StartModel::AtLiteral;
  // For AtLiteral rules: in every match the literal is followed by any
  // number of `skip` bytes and then one of the `follow` bytes (ASCII letters
  // without case when the pattern is case-insensitive), so that other
  // occurrences need no attempt. An empty follow lets any byte come next.
  std::string_view skip = {};
  std::string_view follow = {};
  // For AtLiteral rules whose literals hold no white space: a string that
  // every match holds after its start and before any of RE2's white space
  // (\s), so that occurrences without it need no attempt. Empty for none.
  std::string_view needs = {};
  // For AtLiteral rules: a string every match holds somewhere after its
  // literal, across white space and lines, so that occurrences with none of
  // it later in the text need no attempt. Empty for none.
  std::string_view holds = {};
};

// The table in order; a rule's place in it is its place in the rule list.
const std::vector<RuleDef>& RuleTable();

struct Rule {
  const RuleDef* def;
  std::string id;
  std::unique_ptr<RE2> pattern;
  int secret_group;
  double confidence;
  bool fold_case;  // the pattern starts with (?i) or (?im)
};

// The compiled rules in table order. A row whose pattern does not compile is
// left out (none does; a test checks it).
const std::vector<Rule>& Rules();

}  // namespace sv::detector
