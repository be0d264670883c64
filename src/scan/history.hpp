// A repository's history scanned for leaked credentials: every file
// version (blob) reachable from any ref is read and scanned once, with the
// same pipeline as a file of a tree, and each finding is placed at the path
// and commit that first brought its version in. What the working tree holds
// and no commit does can be scanned beside it.
//
// A version's first commit: the commits reachable from any ref are put in
// topological order (parents first, ties by committer date, then by id);
// the first whose tree holds the version is its origin, at its path there
// (the first in byte order when it is at several). Only the changes of
// each commit against its first parent are listed to find that, never a
// file's content; a version a commit holds unchanged was in its parent.
//
// Threads: ScanHistory starts git processes and scanning threads of its
// own and returns once they have all ended; call it from one thread at a
// time. The progress callback runs on one thread at a time, not always
// the calling one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "detector/scanner.hpp"
#include "scan/finding.hpp"
#include "scan/matcher.hpp"
#include "util/error.hpp"

namespace sv::scan {

struct HistoryProgress {
  size_t commits = 0;   // walked
  size_t versions = 0;  // read so far
  int64_t bytes = 0;    // read so far
};

struct HistoryOptions {
  // A working tree (or a folder in one) or a bare repository; empty for the
  // repository around the working directory.
  std::string repo;
  // When set, only what the commits not reachable from this revision
  // brought in is reported.
  std::string since;
  // Leaves out the working tree's files.
  bool history_only = false;
  std::vector<std::string> exclude;  // gitignore-style patterns
  unsigned workers = 1;
  std::function<void(const HistoryProgress&)> progress;
};

struct HistoryResults {
  // The findings: those of committed versions carry their origin, in the
  // order of their first commits; those only in the working tree follow,
  // without one. An object that could not be read is listed in unreadable
  // ("object ID"), and so is a commit listing that git cut short.
  Results results;
  HistoryCounts counts;
  std::vector<std::string> notes;  // what standard error should say (a shallow clone)
};

// Fails as ScanHistory would when repo is no repository that git can
// read, so that a caller can find out before anything else is asked of
// the user (a password for the stored values).
Status CheckRepository(const std::string& repo);

// Scans the history of options.repo and, unless history_only, the files of
// its working tree as a tree scan would; a secret found there at a path
// where a commit has it already is reported once, as the committed one.
// Findings are one per rule, secret and path at origin, at the earliest
// origin; in_head tells whether the same rule finds the same secret in a
// file version of HEAD's tree. The exclusions (the .sorvaneignore of HEAD's
// tree and of the working tree's top, then exclude) apply to paths at
// origin: an excluded version is not read and is counted in excluded.
//
// Fails when git cannot be run, the place is not a repository, since names
// no commit, or the scan itself cannot go on; a damaged object is listed
// and the scan goes on.
Result<HistoryResults> ScanHistory(const detector::Scanner& scanner, const Matcher* extra,
                                   const HistoryOptions& options);

}  // namespace sv::scan
