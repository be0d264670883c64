/*
 * Merges two lists of findings, each already sorted by start, into one list sorted by start,
 * moving the findings rather than copying them.
 */
#include "scan/matcher.hpp"

#include <algorithm>
#include <iterator>

namespace sv::scan {

std::vector<detector::Finding> MergeByStart(std::vector<detector::Finding> rules,
                                            std::vector<detector::Finding> extra) {
  // With nothing extra, the rules' list is handed back as it is, with no new list to allocate.
  if (extra.empty()) return rules;
  std::vector<detector::Finding> merged;
  merged.reserve(rules.size() + extra.size());
  // The merge is stable, so at equal starts it takes from the rules first.
  std::ranges::merge(std::make_move_iterator(rules.begin()), std::make_move_iterator(rules.end()),
                     std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()),
                     std::back_inserter(merged),
                     [](const detector::Finding& a, const detector::Finding& b) { return a.start < b.start; });
  return merged;
}

}  // namespace sv::scan
