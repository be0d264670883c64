// The scan command's history scan: a repository's file versions and its
// working tree through scan/history, with the notes it has for standard
// error and, on a terminal, a progress line. Call from the command's
// thread.
#pragma once

#include <string>
#include <vector>

#include "scan/finding.hpp"
#include "scan/matcher.hpp"
#include "util/error.hpp"

namespace sv::cmd {

// The findings of the history of repo ("" for the working directory's
// repository) and, unless history_only, of its working tree; since and
// exclude as for scan::ScanHistory. Fills counts for the report. Fails as
// scan::ScanHistory fails.
Result<scan::Results> historyFindings(const std::string& repo, const std::string& since, bool history_only,
                                      const std::vector<std::string>& exclude, const scan::Matcher* extra,
                                      scan::HistoryCounts& counts);

}  // namespace sv::cmd
