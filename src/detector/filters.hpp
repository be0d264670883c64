// The steps between raw findings and the reported ones: the whitelist and
// the overlap resolution. Package internal; pure functions, safe from any
// thread.
#pragma once

#include <string>
#include <vector>

#include "detector/finding.hpp"

namespace sv::detector {

// Priority of a kind when findings overlap: "SECRET" 6, unknown kinds 0.
int kindPriority(const PiiType& type);

// Keeps the findings whose lower-cased text contains none of the entries
// (lower-cased and trimmed; blank entries are ignored), in their order.
std::vector<Finding> filterWhitelisted(std::vector<Finding> findings,
                                       const std::vector<std::string>& whitelist);

// Orders by start and leaves no two findings overlapping: at one start the
// longest wins (the earlier-detected at equal length), and a finding that
// begins inside the one kept before it replaces it only when strictly
// longer (or of a kind of higher priority).
std::vector<Finding> resolveOverlaps(std::vector<Finding> findings);

}  // namespace sv::detector
