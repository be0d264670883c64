// The stored values of a project as something to look for in scanned text:
// every verbatim occurrence of a value of at least kMinStoredValueBytes,
// found in one pass of a multi-literal automaton whatever their number,
// reported under the label "stored-value:KEY" and never with the value.
// Built once; Find may be called from any number of threads at once.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "scan/literal_set.hpp"
#include "scan/matcher.hpp"

namespace sv::scan {

// The label of a stored value's finding is this prefix and the key's name;
// such a finding carries no text, so that the value is never copied out.
inline constexpr std::string_view kStoredValuePrefix = "stored-value:";

// Shorter values (PORT=80) would be found everywhere and prove nothing.
inline constexpr size_t kMinStoredValueBytes = 8;

// The values worth looking for, in key order, and how many were too short.
struct ValueList {
  std::vector<std::string> keys;
  std::vector<std::string_view> values;  // views into the map given
  size_t skipped = 0;
};
ValueList ValuesToFind(const std::map<std::string, std::string>& secrets);

class StoredValues : public Matcher {
 public:
  // secrets: key to value. The values are copied into the automaton's own
  // zeroed memory; the map may be wiped as soon as this returns.
  explicit StoredValues(const std::map<std::string, std::string>& secrets);

  // Values passed over for being shorter than kMinStoredValueBytes.
  size_t skipped() const { return skipped_; }
  // No value long enough to look for.
  bool empty() const { return set_.empty(); }

  // Each occurrence of a value, by start and then key, at HIGH confidence,
  // with an empty text; values that hold line feeds are found across lines.
  std::vector<detector::Finding> Find(std::string_view text) const override;

 private:
  StoredValues(ValueList list);

  std::vector<std::string> labels_;  // "stored-value:KEY", by the value's place
  size_t skipped_ = 0;
  LiteralSet set_;
};

}  // namespace sv::scan
