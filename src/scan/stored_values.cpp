/*
 * Turns a map from key to value into a matcher. Values long enough are gathered in key order and
 * given to one LiteralSet, and each match becomes a finding labelled with its key.
 */
#include "scan/stored_values.hpp"

#include <algorithm>

#include "detector/rules.hpp"

namespace sv::scan {

ValueList ValuesToFind(const std::map<std::string, std::string>& secrets) {
  ValueList list;
  for (const auto& [key, value] : secrets) {
    // A value of exactly kMinStoredValueBytes is kept; only shorter ones are counted as skipped.
    if (value.size() < kMinStoredValueBytes) {
      ++list.skipped;
      continue;
    }
    // Keys and values are pushed together, so the literal index of a match picks its label.
    list.keys.push_back(key);
    list.values.push_back(value);
  }
  return list;
}

StoredValues::StoredValues(const std::map<std::string, std::string>& secrets)
    : StoredValues(ValuesToFind(secrets)) {}

StoredValues::StoredValues(ValueList list) : skipped_(list.skipped), set_(list.values) {
  for (const std::string& key : list.keys) labels_.push_back(std::string(kStoredValuePrefix) + key);
}

std::vector<detector::Finding> StoredValues::Find(std::string_view text) const {
  static const double kHigh = detector::ConfidenceOf(detector::Severity::High);
  std::vector<detector::Finding> out;
  for (const LiteralSet::Match& m : set_.Find(text).matches) {
    out.push_back({detector::kSecretType, m.start, m.end, "", kHigh, "", labels_[m.literal]});
  }
  // Matches come by end; this re-sorts them by start and then by rule_id, as Matcher::Find
  // requires.
  std::ranges::stable_sort(out, [](const detector::Finding& a, const detector::Finding& b) {
    return a.start != b.start ? a.start < b.start : a.rule_id < b.rule_id;
  });
  return out;
}

}  // namespace sv::scan
