/*
 * Takes raw findings through two independent passes that share no state. filterWhitelisted drops
 * every finding whose text contains a whitelist entry, ignoring case. resolveOverlaps sorts by
 * start and keeps one finding from each overlapping group, chosen by kindPriority and then by
 * length.
 */
#include "detector/filters.hpp"

#include <algorithm>

#include "detector/text_case.hpp"
#include "util/utf8.hpp"

namespace sv::detector {

int kindPriority(const PiiType& type) { return type == kSecretType ? 6 : 0; }

std::vector<Finding> filterWhitelisted(std::vector<Finding> findings,
                                       const std::vector<std::string>& whitelist) {
  std::vector<std::string> entries;
  for (const std::string& entry : whitelist) {
    std::string lowered = ToLower(entry);
    std::string_view trimmed = utf8::TrimSpace(lowered);
    if (!trimmed.empty()) entries.emplace_back(trimmed);
  }
  // With no usable entries, the findings come back as they were, without lower-casing each one.
  if (entries.empty()) return findings;
  std::vector<Finding> kept;
  for (Finding& f : findings) {
    // This is a substring test on lower-cased text, so an entry "test" drops a finding
    // "My_TEST_Key" as well as "test".
    std::string text = ToLower(f.text);
    bool listed = std::any_of(entries.begin(), entries.end(), [&](const std::string& e) {
      return text.find(e) != std::string::npos;
    });
    if (!listed) kept.push_back(std::move(f));
  }
  return kept;
}

std::vector<Finding> resolveOverlaps(std::vector<Finding> findings) {
  // stable_sort keeps detection order among findings equal in start, priority and length, so the
  // earlier-detected one comes first and is kept.
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    if (a.start != b.start) return a.start < b.start;
    int pa = kindPriority(a.type), pb = kindPriority(b.type);
    if (pa != pb) return pa > pb;
    return a.end - a.start > b.end - b.start;
  });
  std::vector<Finding> out;
  bool have_last = false;
  size_t last_end = 0;
  for (Finding& f : findings) {
    // Example: [0,10) is kept, then [5,20) overlaps it; both are SECRET, and 15 > 10, so [5,20)
    // replaces it and last_end becomes 20. A later [8,12) is then only compared with [5,20).
    if (!have_last || f.start >= last_end) {
      last_end = f.end;
      have_last = true;
      out.push_back(std::move(f));
      continue;
    }
    const Finding& last = out.back();
    int pf = kindPriority(f.type), pl = kindPriority(last.type);
    if (pf > pl || (pf == pl && f.end - f.start > last.end - last.start)) {
      last_end = f.end;
      out.back() = std::move(f);
    }
  }
  return out;
}

}  // namespace sv::detector
