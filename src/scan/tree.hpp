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
#include "scan/finding.hpp"
#include "scan/matcher.hpp"
#include "util/error.hpp"

namespace sv::scan {

// Larger files are passed over; a file of exactly this size is scanned.
inline constexpr int64_t kMaxFileBytes = 10485760;

// A root that does not exist or cannot be read, with the system's reason
// ("No such file or directory", "Permission denied").
struct UnreadableRoot {
  std::string path;  // as given
  std::string reason;
};

struct Results {
  std::vector<FileFinding> findings;  // in the order the walk produced them
  int files_scanned = 0;
  std::vector<UnreadableRoot> unreadable;  // in the order of the roots
};

// One thread per core, up to eight.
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
Result<Results> ScanPaths(const detector::Scanner& scanner, const std::vector<std::string>& roots,
                          unsigned workers, const Matcher* extra = nullptr);

// Scans the bytes of one file read from elsewhere (a git blob) as the walk
// would scan a file of that path: passed over unless it looks like text,
// noscan lines blanked, the findings added to results. The scanner must
// have been prepared (Scanner::Prepare).
void ScanContent(const detector::Scanner& scanner, const Matcher* extra, const std::string& path,
                 std::string bytes, Results& results);

}  // namespace sv::scan
