#include "scan/tree.hpp"

#include <algorithm>
#include <iterator>

#include "platform/cpus.hpp"
#include "platform/file_batch.hpp"
#include "scan/file_scanner.hpp"
#include "scan/parallel_scan.hpp"
#include "scan/walk_files.hpp"

namespace sv::scan {

// One thread per processor this process may run on, up to eight: past
// that the disk, not the detector, sets the pace. More threads than
// processors only take turns on them, each with its own ring and buffers.
unsigned DefaultWorkers() { return std::clamp(platform::UsableCpus(), 1u, 8u); }

Result<Results> ScanPaths(const detector::Scanner& scanner, const std::vector<std::string>& roots,
                          unsigned workers, const Matcher* extra, const std::vector<std::string>& exclude) {
  // What a scan can throw (memory running out) ends it as an error here,
  // so that nothing is thrown at the caller.
  try {
    // A scan without the rules' prefilter would be exact but far slower;
    // one that cannot have it stops here, before any file is read.
    if (auto ready = scanner.Prepare(); !ready) return Wrap("scanning", ready.error());
    std::vector<Exclusions> exclusions;
    for (const std::string& root : roots) {
      auto ex = Exclusions::ForRoot(root, exclude);
      if (!ex) return Wrap("scanning", ex.error());
      exclusions.push_back(std::move(*ex));
    }
    Results results;
    ParallelScan parallel(scanner, extra);
    if (parallel.Start(workers) > 0) {
      if (auto done = parallel.Finish(roots, exclusions, results); !done) return Wrap("scanning", done.error());
      return results;
    }
    // One thread: the walk's files are gathered into batches, in order.
    FileScanner files(scanner, extra);
    std::vector<FileQueue::Job> pending;
    auto flush = [&] {
      files.Scan(
          pending, [](size_t, int64_t) { return true; }, [](int64_t) {},
          [&](size_t, Results& one) {
            results.files_scanned += one.files_scanned;
            results.unreadable_files += one.unreadable_files;
            results.large_files += one.large_files;
            std::move(one.findings.begin(), one.findings.end(), std::back_inserter(results.findings));
            std::move(one.unreadable.begin(), one.unreadable.end(), std::back_inserter(results.unreadable));
          });
      pending.clear();
    };
    for (size_t r = 0; r < roots.size(); ++r) {
      const std::string& root = roots[r];
      WalkScanFiles(
          root, exclusions[r], results.excluded,
          [&](const std::string& path, bool is_root, bool is_link) {
            pending.push_back({pending.size(), path, is_root, is_link});
            if (pending.size() == platform::FileBatch::kMaxFiles) flush();
          },
          [&](std::string reason) {
            flush();  // what was walked before goes first
            results.unreadable.push_back({root, std::move(reason)});
          },
          [&](Skipped why) { ++(why == Skipped::Large ? results.large_files : results.unreadable_files); });
    }
    flush();
    return results;
  } catch (...) {
    return Fail("scanning: " + FailureText());
  }
}

}  // namespace sv::scan
