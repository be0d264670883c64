// The scan report in machine-readable forms: one JSON document, and SARIF
// 2.1.0 for code-scanning services. Like the text report, they hold each
// secret only as the report shows it (redacted, or fully masked for a
// stored value), never in the clear. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "scan/finding.hpp"
#include "util/error.hpp"

namespace sv::cmd {

// The forms a report can take; text is the default.
enum class ReportFormat { Text, Json, Sarif };

// "text", "json" or "sarif"; anything else fails naming the accepted ones.
Result<ReportFormat> parseReportFormat(const std::string& name);

// What names a finding across runs and edits: the first 16 bytes of
// SHA-256 over the rule (or stored-value label), a NUL, the path as the
// report shows it, a NUL and the whole secret, as 32 hex digits. No line
// number goes in, so a finding keeps it when lines above it change.
std::string fingerprintOf(const scan::FileFinding& finding);

// {"files_scanned": N, "findings": [{"column", "file", "fingerprint",
// "line", "rule", "secret", "severity"}]}, findings in the order found,
// and a line feed. With history (a history scan's counts), each finding
// also has "commit", "author", "date" (null for a file not committed) and
// "in_head", files_scanned counts file versions and working-tree files,
// and "commits_scanned" is added.
std::string renderJson(const std::vector<scan::FileFinding>& findings, int files_scanned,
                       const scan::HistoryCounts* history = nullptr);

// A SARIF 2.1.0 log of one run: the tool's rules (the rule table, then the
// stored-value labels found), and one result per finding with its file,
// line and column (in characters) and its fingerprint in
// partialFingerprints, and a line feed. A finding of a committed version
// also has its commit in partialFingerprints ("sv/commit") and its commit,
// author, date and in_head in properties.
std::string renderSarif(const std::vector<scan::FileFinding>& findings);

// The fingerprints of a report that renderJson wrote, read as a baseline:
// fails when the text is not JSON, has no "findings" array, or a finding
// has no fingerprint of 32 hex digits.
Result<std::vector<std::string>> parseBaseline(const std::string& text);

}  // namespace sv::cmd
