// The secret rule table: 115 patterns in RE2 syntax with their severities
// and secret groups. It is the one source of the rules: the prefilter
// database is generated from it at build time. The compiled
// list is built on first use and never changes afterwards, so it may be read
// from any number of threads at once.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace sv::detector {

enum class Severity { Critical, High, Medium, Low, Warning };

// The confidence reported for findings of a rule of this severity.
double ConfidenceOf(Severity severity);
// "CRITICAL", "HIGH", "MEDIUM", "LOW" or "WARNING".
const char* SeverityName(Severity severity);

struct RuleDef {
  std::string_view id;
  Severity severity;
  int secret_group;  // 0: the whole match
  std::string_view pattern;
};

// The table in order; a rule's place in it is its place in the rule list.
const std::vector<RuleDef>& RuleTable();

// A rule's RE2, compiled when first used, once, by whichever thread asks
// first; most texts call on few rules, so a scan compiles only those.
class LazyPattern {
 public:
  explicit LazyPattern(std::string_view pattern);
  const RE2& operator*() const;
  const RE2* operator->() const { return &**this; }

 private:
  struct State {
    std::string_view pattern;
    std::once_flag once;
    std::unique_ptr<RE2> re;
  };
  std::unique_ptr<State> state_;
};

struct Rule {
  const RuleDef* def;
  std::string id;
  LazyPattern pattern;
  int secret_group;
  double confidence;
  bool fold_case;  // the pattern starts with (?i) or (?im)
};

// The rules in table order, one for each row, so that a rule's place is its
// row's. A pattern that does not compile matches nothing (none fails; a
// test checks it).
const std::vector<Rule>& Rules();

}  // namespace sv::detector
