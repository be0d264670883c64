/*
 * Runs each enabled detector over the text, pools what they find, filters out whitelisted
 * findings, resolves overlaps and gives placeholders; ScanWithWhitelist then splices those
 * placeholders into a copy of the text. NewScanner fixes the enabled kinds once. Prepare loads the
 * rules only when the secret kind is enabled.
 */
#include "detector/scanner.hpp"

#include <functional>
#include <unordered_map>
#include <utility>

#include "detector/detect.hpp"
#include "detector/filters.hpp"
#include "detector/text_case.hpp"

namespace sv::detector {

namespace {

using DetectorFunc = std::vector<Finding> (*)(std::string_view);

struct Detector {
  PiiType type;
  DetectorFunc detect;
  // Used in place of detect when the caller passes Text::ValidUtf8.
  DetectorFunc detect_utf8;  // for a text known to be valid UTF-8
};

// A function-local static, so the list is built once on first call even when several threads call
// at the same time.
const std::vector<Detector>& detectors() {
  static const std::vector<Detector> list = {
      {kSecretType, &detectSecrets, &detectSecretsInUtf8},
  };
  return list;
}

}  // namespace

Scanner NewScanner(const std::vector<std::string>& types) {
  Scanner s;
  // An empty list enables every kind and leaves enabled_types_ empty.
  if (types.empty()) {
    s.all_types_ = true;
    return s;
  }
  // Names are stored upper-cased, so "secret" and "SECRET" enable the same kind. Repeating a name
  // just sets it again.
  for (const std::string& t : types) s.enabled_types_[ToUpper(t)] = true;
  return s;
}

bool Scanner::enabled(const PiiType& type) const {
  if (all_types_) return true;
  auto it = enabled_types_.find(type);
  return it != enabled_types_.end() && it->second;
}

Status Scanner::Prepare() const {
  // With secrets disabled, nothing is loaded and success is returned.
  if (!enabled(kSecretType)) return {};
  return LoadRules();
}

std::vector<Finding> Scanner::FindWithWhitelist(std::string_view text, const std::vector<std::string>& whitelist,
                                                Text known) const {
  std::vector<Finding> pool;
  for (const Detector& d : detectors()) {
    if (!enabled(d.type)) continue;
    std::vector<Finding> found = known == Text::ValidUtf8 ? d.detect_utf8(text) : d.detect(text);
    pool.insert(pool.end(), std::make_move_iterator(found.begin()),
                std::make_move_iterator(found.end()));
  }
  // Returns early so that no whitelist or overlap work is done on an empty pool.
  if (pool.empty()) return {};
  pool = filterWhitelisted(std::move(pool), whitelist);
  if (pool.empty()) return {};
  std::vector<Finding> findings = resolveOverlaps(std::move(pool));

  // Equal texts share a placeholder whatever their kind; each kind counts
  // on its own.
  std::unordered_map<std::string, std::string> by_text;
  std::unordered_map<PiiType, int> counters;
  for (Finding& f : findings) {
    auto it = by_text.find(f.text);
    if (it != by_text.end()) {
      f.placeholder = it->second;
      continue;
    }
    // For example, distinct texts A and B become [SECRET_1] and [SECRET_2]. A later A reuses
    // [SECRET_1] without advancing the counter.
    f.placeholder = "[" + f.type + "_" + std::to_string(++counters[f.type]) + "]";
    by_text.emplace(f.text, f.placeholder);
  }
  return findings;
}

Scanner::Result Scanner::ScanWithWhitelist(std::string_view text,
                                           const std::vector<std::string>& whitelist) const {
  Result result;
  result.findings = FindWithWhitelist(text, whitelist);
  // With nothing found, the redacted text is the input copied whole.
  if (result.findings.empty()) {
    result.redacted = std::string(text);
    return result;
  }
  // The findings are in order and disjoint, so one forward pass replaces
  // them all, as replacing from the end backwards would.
  size_t at = 0;
  for (const Finding& f : result.findings) {
    // at is where the previous finding ended. For "a=XYZ b" with a finding at 2..5, this gives
    // "a=", then the placeholder, then " b".
    result.redacted.append(text.substr(at, f.start - at));
    result.redacted += f.placeholder;
    at = f.end;
  }
  result.redacted.append(text.substr(at));
  return result;
}

}  // namespace sv::detector
