// The staged content of a git repository, scanned as a commit would take
// it: each added or changed file of the index, read with `git show :PATH`,
// not the working copy. Runs git as child processes; call from one thread
// at a time.
#pragma once

#include "detector/scanner.hpp"
#include "scan/matcher.hpp"
#include "scan/tree.hpp"
#include "util/error.hpp"

namespace sv::scan {

// Findings in the staged files, under their paths relative to the
// repository's top, in git's path order; files larger than kMaxFileBytes,
// binary files, submodules and symbolic links are passed over as the walk
// passes over what it does not read. Nothing staged gives no findings.
// Fails when git cannot be found or run, when the working directory is not
// inside a repository, or when a staged file cannot be read, with git's
// own message where it gave one.
Result<Results> ScanStaged(const detector::Scanner& scanner, const Matcher* extra);

}  // namespace sv::scan
