/*
 * Turns a scan's findings into the JSON and SARIF reports, and reads a JSON report back as a
 * baseline. Both writers pass every path, label and shown secret through jsonText, so the
 * documents stay UTF-8. Both carry fingerprintOf, so the JSON and SARIF fingerprints of one
 * finding are equal. parseBaseline reads back what renderJson writes but keeps only each finding's
 * fingerprint, which the scan command then compares with fingerprintOf of the new findings.
 */
#include "cmd/scan/formats.hpp"

#include <cctype>
#include <map>

#include "cmd/scan/report.hpp"
#include "detector/rules.hpp"
#include "scan/stored_values.hpp"
#include "util/encoding.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "vault/crypto.hpp"

namespace sv::cmd {
namespace {

// JSON carries only UTF-8; a path that is not UTF-8 is shown with its
// stray bytes escaped, as the text report shows it.
std::string jsonText(const std::string& text) {
  // A valid string is returned unchanged, control characters included; only invalid text goes
  // through TerminalSafe.
  return ValidUtf8(text) ? text : TerminalSafe(text, ShowControls::Escaped);
}

// A finding with an empty rule_id is named by its find_type instead, the same way the text report
// names it.
std::string label(const scan::FileFinding& f) { return f.rule_id.empty() ? f.find_type : f.rule_id; }

// Every string put in is valid UTF-8, so the writer cannot refuse it.
std::string dump(const Json& doc) {
  auto text = JsonDump(doc);
  return (text ? *text : std::string("{}")) + "\n";
}

// SARIF's levels for the report's severities.
const char* level(double confidence) {
  // The thresholds are those of levelOf: 0.95 gives error, 0.8 warning and 0.5 note.
  return confidence >= 0.9 ? "error" : confidence >= 0.7 ? "warning" : "note";
}

Json rule(const std::string& id, const std::string& name, int group, const std::string& severity) {
  return Json{{"id", id},
              {"name", name},
              {"shortDescription", {{"text", name}}},
              {"properties", {{"group", group}, {"severity", severity}}}};
}

// A relative path as a relative URI reference, an absolute one as a file
// URI; every byte outside the unreserved set and "/" percent-encoded.
std::string uriOf(const std::string& path) {
  return (path.starts_with("/") ? "file://" : "") + PercentEncode(path, "/");
}

}  // namespace

std::string fingerprintOf(const scan::FileFinding& f) {
  // Label and path go in as jsonText makes them, the forms the JSON report shows, while the secret
  // goes in raw. The NUL after each field keeps rule "ab" with path "c" from hashing like rule "a"
  // with path "bc".
  std::string input = jsonText(label(f));
  input += '\0';
  input += jsonText(f.file);
  input += '\0';
  input += f.text;
  // These 16 bytes give the 32 hex digits that parseBaseline requires of each fingerprint.
  return HexEncode(vault::Sha256(input).substr(0, 16));
}

Result<std::vector<std::string>> parseBaseline(const std::string& text) {
  auto doc = JsonParse(text);
  if (!doc) return Fail("not a JSON document");
  // An empty findings array passes and yields an empty baseline, which leaves every new finding
  // in.
  if (!doc->is_object() || !doc->contains("findings") || !(*doc)["findings"].is_array()) {
    return Fail("no \"findings\" array (write one with --format json)");
  }
  std::vector<std::string> fingerprints;
  for (const Json& finding : (*doc)["findings"]) {
    // A finding that is not an object, lacks the key or holds a non-string gets the empty value,
    // which then fails the check below.
    const Json* fp = finding.is_object() && finding.contains("fingerprint") ? &finding["fingerprint"] : nullptr;
    const std::string value = fp && fp->is_string() ? fp->get<std::string>() : "";
    const bool hex = value.size() == 32 && value.find_first_not_of(kHexDigits) == std::string::npos;
    if (!hex) {
      // Findings count from one: a bad entry after two good ones is reported as finding 3.
      return Fail("finding " + std::to_string(fingerprints.size() + 1) + " has no fingerprint of 32 hex digits");
    }
    fingerprints.push_back(value);
  }
  return fingerprints;
}

Result<ReportFormat> parseReportFormat(const std::string& name) {
  if (name == "text") return ReportFormat::Text;
  if (name == "json") return ReportFormat::Json;
  if (name == "sarif") return ReportFormat::Sarif;
  return Fail("invalid format " + Quote(name) + ": want text, json or sarif");
}

std::string renderJson(const std::vector<scan::FileFinding>& findings, int files_scanned,
                       const scan::HistoryCounts* history) {
  Json list = Json::array();
  for (const scan::FileFinding& f : findings) {
    Json one = {{"file", jsonText(f.file)},
                {"fingerprint", fingerprintOf(f)},
                {"line", f.line},
                {"column", f.col},
                {"rule", jsonText(label(f))},
                {"severity", severityName(f.confidence)},
                {"secret", jsonText(shownSecret(f))}};
    // Without history, these keys are left out altogether rather than set to null.
    if (history != nullptr) {
      const scan::Origin* o = f.origin.get();
      one["commit"] = o ? Json(o->commit) : Json(nullptr);
      one["author"] = o ? Json(jsonText(o->author)) : Json(nullptr);
      one["date"] = o ? Json(jsonText(o->date)) : Json(nullptr);
      // A finding with no origin is written as not in HEAD.
      one["in_head"] = o != nullptr && o->in_head;
    }
    list.push_back(std::move(one));
  }
  // With history, the files_scanned argument goes unused; the count is file versions plus
  // working-tree files, so 40 versions and 12 files give 52.
  if (history == nullptr) return dump(Json{{"findings", std::move(list)}, {"files_scanned", files_scanned}});
  return dump(Json{{"findings", std::move(list)},
                   {"files_scanned", history->versions + history->files},
                   {"commits_scanned", history->commits}});
}

std::string renderSarif(const std::vector<scan::FileFinding>& findings) {
  Json rules = Json::array();
  std::map<std::string, size_t> index;  // rule id to its place in rules
  // The rule table comes first, so each table rule's ruleIndex is its place in the table whether
  // or not anything matched it.
  for (const detector::RuleDef& def : detector::RuleTable()) {
    index.emplace(std::string(def.id), rules.size());
    rules.push_back(rule(std::string(def.id), std::string(def.id), def.secret_group, detector::SeverityName(def.severity)));
  }
  Json results = Json::array();
  for (const scan::FileFinding& f : findings) {
    std::string id = jsonText(label(f));
    // A label not in the table, such as a stored-value label, is appended on first sight; later
    // findings with that label reuse its index.
    auto [at, added] = index.emplace(id, rules.size());
    if (added) {
      bool stored = id.starts_with(scan::kStoredValuePrefix);
      // Such a rule gets group 0 and the severity of the finding that first named it; a
      // stored-value label gets a generic name.
      rules.push_back(rule(id, stored ? "stored-value" : id, 0, severityName(f.confidence)));
    }
    Json region = {{"startLine", f.line}, {"startColumn", f.col}};
    Json result = {{"ruleId", id},
                   {"ruleIndex", at->second},
                   {"level", level(f.confidence)},
                   {"message", {{"text", id + " " + jsonText(shownSecret(f))}}},
                   {"partialFingerprints", {{"sv/v1", fingerprintOf(f)}}},
                   {"locations",
                    Json::array({{{"physicalLocation",
                                   {{"artifactLocation", {{"uri", uriOf(f.file)}}}, {"region", region}}}}})}};
    if (f.origin) {
      // The commit lets a code-scanning service tell a finding that came
      // in again from the same one seen before.
      result["partialFingerprints"]["sv/commit"] = f.origin->commit;
      result["properties"] = {{"commit", f.origin->commit},
                              {"author", jsonText(f.origin->author)},
                              {"date", jsonText(f.origin->date)},
                              {"in_head", f.origin->in_head}};
    }
    results.push_back(std::move(result));
  }
  Json driver = {{"name", "sv"}, {"rules", rules}};
  Json run = {{"tool", {{"driver", driver}}},
              // Columns count characters, as the text report's do.
              {"columnKind", "unicodeCodePoints"},
              {"results", results}};
  Json log = {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
              {"version", "2.1.0"},
              {"runs", Json::array({run})}};
  return dump(log);
}

}  // namespace sv::cmd
