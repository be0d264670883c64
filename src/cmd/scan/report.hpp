// The scan command's report: the partial display of a secret, the report
// with or without colour, and the plain text for the report file. Pure
// functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scan/finding.hpp"

namespace sv::cmd {

// The secret's first 6 characters, up to 20 asterisks for the rest and
// "…"; a secret of 6 characters or fewer as that many asterisks.
std::string redact(std::string_view secret);

// What a report shows of a finding's secret: a stored value fully masked,
// any other secret as redact shows it.
std::string shownSecret(const scan::FileFinding& finding);

// The level a report gives a finding, from its confidence: 0.9 and above
// is high, 0.7 and above medium, the rest low.
enum class Level { kHigh, kMedium, kLow };
Level levelOf(double confidence);
// "HIGH", "MEDIUM" or "LOW": the level's name in the JSON and SARIF reports.
std::string severityName(double confidence);

// The report: header, findings grouped by file in byte order of the paths,
// and the summary; SGR colours only when color is set. With history (a
// history scan's counts), each file's findings are grouped further by the
// commit that brought them in, named beside the path, and the summary
// counts file versions and commits too.
std::string renderOutput(const std::vector<scan::FileFinding>& findings, int files_scanned, bool color,
                         const scan::HistoryCounts* history = nullptr);

// The report without its escape sequences (ESC '[' ... 'm').
std::string stripANSI(std::string_view report);

// Whether standard output is a terminal (decides colour).
bool stdoutIsTerminal();

}  // namespace sv::cmd
