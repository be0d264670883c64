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

// {"files_scanned": N, "findings": [{"column", "file", "line", "rule",
// "secret", "severity"}]}, findings in the order found, and a line feed.
std::string renderJson(const std::vector<scan::FileFinding>& findings, int files_scanned);

// A SARIF 2.1.0 log of one run: the tool's rules (the rule table, then the
// stored-value labels found), and one result per finding with its file,
// line and column (in characters), and a line feed.
std::string renderSarif(const std::vector<scan::FileFinding>& findings);

}  // namespace sv::cmd
