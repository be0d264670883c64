// Scanning paths for the scan command: the walk, what is passed over, and
// the findings placed by line and column. One ScanState per run, used from
// one thread; scanPaths spreads the reading and scanning over threads of
// its own and fills the state as a single thread would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmd/scan_report.hpp"
#include "detector/scanner.hpp"

namespace sv::cmd {

// Larger files are passed over; a file of exactly this size is scanned.
inline constexpr int64_t kMaxScanFileBytes = 10485760;

struct ScanState {
  std::vector<FileFinding> findings;  // in the order the walk produced them
  int files_scanned = 0;
};

// Walks root (a directory or a file) in name order without following
// symbolic links, skipping directories whose names begin with "." (a root
// named "." excepted), and scans each text file of at most
// kMaxScanFileBytes. Whatever cannot be read is passed over silently.
void scanPath(const detector::Scanner& scanner, const std::string& root, ScanState& state);

// scanPath for each root in turn, with the files read and scanned on up to
// `workers` threads while the walk goes on; the state ends exactly as one
// thread would leave it for a tree that does not change meanwhile. One
// worker, or none that the system will start, scans on the calling thread.
// Rethrows what a worker threw.
void scanPaths(const detector::Scanner& scanner, const std::vector<std::string>& roots,
               ScanState& state, unsigned workers);

// Scans one file's bytes as the walk does once it has read them; returns
// false when they are not text (nothing is counted then).
bool scanBytes(const detector::Scanner& scanner, const std::string& path, std::string bytes,
               ScanState& state);

}  // namespace sv::cmd
