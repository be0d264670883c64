// Scanning files and directory trees for leaked credentials: the walk, what
// is passed over, and the findings placed by line and column. ScanPaths
// runs the reading and scanning on threads of its own, which share the
// given Scanner read-only, and returns what one thread would have found;
// it may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "detector/scanner.hpp"
#include "scan/file_scan.hpp"
#include "scan/finding.hpp"
#include "scan/matcher.hpp"
#include "util/error.hpp"

namespace sv::scan {

// One thread per processor this process may run on, up to eight.
unsigned DefaultWorkers();

// Walks each root (a directory or a file) in turn, in name order without
// following symbolic links, skipping directories below the roots whose
// names begin with "." (a root is walked whatever its name), and scans each
// text file of at most kMaxFileBytes. A root that does not exist or cannot
// be read (a directory that cannot be opened, a file that cannot be read or
// is not a regular file) is listed in `unreadable`; whatever cannot be read
// below a root is passed over silently.
//
// The files are read and scanned on up to `workers` threads while the walk
// goes on; the results are exactly those of one thread for a tree that does
// not change meanwhile. One worker, or none that the system will start,
// scans on the calling thread. Fails only when the scan itself cannot go on
// (the rules' prefilter database can be neither loaded nor compiled, memory
// runs out), with that failure's text.
//
// An extra matcher, when given, looks at the same text as the rules and its
// findings are reported beside theirs.
//
// Below each root, the paths that its exclusions (Exclusions::ForRoot with
// the exclude patterns) name are not read; they are counted in excluded.
// An exclusion file that cannot be read fails the scan before it starts.
Result<Results> ScanPaths(const detector::Scanner& scanner, const std::vector<std::string>& roots,
                          unsigned workers, const Matcher* extra = nullptr,
                          const std::vector<std::string>& exclude = {});

}  // namespace sv::scan
