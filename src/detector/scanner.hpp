// The detector's entry point: a scanner for a set of kinds of finding that
// returns the non-overlapping findings of a text with their placeholders,
// and a redacted copy of the text. A Scanner never changes after it is
// made; one may serve any number of threads at once.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "detector/finding.hpp"
#include "util/error.hpp"

namespace sv::detector {

class Scanner {
 public:
  struct Result {
    std::string redacted;  // the text with each finding replaced by its placeholder
    std::vector<Finding> findings;
  };

  // Findings sorted by start, free of overlaps and carrying placeholders
  // ("[SECRET_1]", ...; one per distinct text, numbered afresh per call);
  // none when nothing is found or everything found is whitelisted. The
  // whitelist drops findings whose text contains an entry in any case.
  Result ScanWithWhitelist(std::string_view text, const std::vector<std::string>& whitelist) const;

  // Makes ready what the enabled detectors need before a first scan: the
  // rule list and its prefilter database. Fails when the database can be
  // neither loaded nor compiled, with the reason; callers then stop rather
  // than scan without it. Cheap after the first call.
  Status Prepare() const;

  // What the caller knows of a text: found valid UTF-8, the detectors
  // need not check it again.
  enum class Text { Unchecked, ValidUtf8 };

  // The findings of ScanWithWhitelist without building the redacted copy,
  // for callers that only report them.
  std::vector<Finding> FindWithWhitelist(std::string_view text, const std::vector<std::string>& whitelist,
                                         Text known = Text::Unchecked) const;

 private:
  friend Scanner NewScanner(const std::vector<std::string>& types);
  bool enabled(const PiiType& type) const;

  std::map<PiiType, bool> enabled_types_;  // upper-cased names
  bool all_types_ = false;
};

// A scanner for the named kinds (any letter case); an empty list enables
// every kind. Names of no existing kind enable nothing.
Scanner NewScanner(const std::vector<std::string>& types);

}  // namespace sv::detector
