// A source of findings beside the detector's rules (the stored values of a
// project), run by the scan engine over the same text as the rules. A
// Matcher must not change once built and may serve many threads at once.
#pragma once

#include <string_view>
#include <vector>

#include "detector/finding.hpp"

namespace sv::scan {

class Matcher {
 public:
  virtual ~Matcher() = default;
  // Every finding in text, sorted by start; overlaps are allowed.
  virtual std::vector<detector::Finding> Find(std::string_view text) const = 0;
};

// Both lists sorted by start, merged into one sorted by start; at equal
// starts the rules' findings come first.
std::vector<detector::Finding> MergeByStart(std::vector<detector::Finding> rules,
                                            std::vector<detector::Finding> extra);

}  // namespace sv::scan
