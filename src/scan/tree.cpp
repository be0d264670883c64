#include "scan/tree.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/files.hpp"
#include "platform/walk.hpp"
#include "scan/content.hpp"
#include "scan/file_queue.hpp"
#include "scan/position.hpp"

namespace sv::scan {

namespace {

// Calls file(path, bytes, is_root) for every entry of the walk of root that
// is to be read, in walk order; bytes is what the entry may hold at most.
// Calls unreadable(reason) when the root itself does not exist or cannot
// be read; what cannot be read below it is passed over.
template <class OnFile, class OnUnreadable>
void walkScanFiles(const std::string& root, OnFile&& file, OnUnreadable&& unreadable) {
  using platform::WalkEntry;
  using platform::WalkStep;
  platform::WalkTree(root, [&](const WalkEntry& entry, const Error* error) {
    const bool is_root = entry.path == root;
    if (error != nullptr) {
      if (is_root) unreadable(error->Root().Message());
      return WalkStep::Continue;  // gone or unreadable below the root: pass over
    }
    if (entry.kind == WalkEntry::Kind::Directory) {
      // A root the user named is walked whatever its name (.github).
      if (!is_root && entry.name.starts_with(".")) return WalkStep::SkipDirectory;
      return WalkStep::Continue;
    }
    // FIFOs, devices and sockets are passed over unopened: reading one could
    // wait forever or never end.
    if (entry.kind == WalkEntry::Kind::Other) {
      if (is_root) unreadable("not a regular file");
      return WalkStep::Continue;
    }
    auto size = platform::EntrySize(entry.path);
    if (!size) {
      if (is_root) unreadable(size.error().Root().Message());
      return WalkStep::Continue;
    }
    if (*size > kMaxFileBytes) return WalkStep::Continue;
    // A link is read through to its target, which may be as large as the limit.
    file(entry.path, entry.kind == WalkEntry::Kind::Symlink ? kMaxFileBytes : *size, is_root);
    return WalkStep::Continue;
  });
}

// Bytes that are not text are passed over and not counted.
void scanBytes(const detector::Scanner& scanner, const Matcher* extra, const std::string& path,
               std::string bytes, Results& results) {
  if (!LooksLikeText(bytes)) return;
  std::string text = BlankNoscanLines(std::move(bytes));
  std::vector<detector::Finding> found = scanner.FindWithWhitelist(text, {});
  if (extra != nullptr) found = MergeByStart(std::move(found), extra->Find(text));
  ++results.files_scanned;
  PositionCounter positions(text);
  for (detector::Finding& f : found) {
    auto [line, col] = positions.At(f.start);
    results.findings.push_back(
        FileFinding{path, line, col, f.type, f.rule_id, std::move(f.text), f.confidence});
  }
}

// Links are read through to a regular file under the same limit; what
// they point to is never opened unless it is one. A root that cannot be
// read is recorded; any other file is passed over.
void scanFile(const detector::Scanner& scanner, const Matcher* extra, const std::string& path,
              bool is_root, Results& results) {
  auto bytes = platform::ReadRegularFile(path, kMaxFileBytes);
  if (!bytes) {
    if (is_root) results.unreadable.push_back({path, bytes.error().Root().Message()});
    return;
  }
  scanBytes(scanner, extra, path, std::move(*bytes), results);
}

// The text of the exception being handled.
std::string failureText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

// A scan spread over worker threads: the calling thread walks and queues
// the files, the workers scan them, and the results are put back in walk
// order at the end.
class ParallelScan {
 public:
  ParallelScan(const detector::Scanner& scanner, const Matcher* extra)
      : scanner_(scanner), extra_(extra), queue_(kMaxFileBytes) {}

  // Every wait ends and every worker is joined, whatever failed.
  ~ParallelScan() {
    queue_.Abandon();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

  // Starts up to `workers` threads, none for fewer than two; returns how
  // many the system gave.
  size_t Start(unsigned workers) {
    for (unsigned k = 0; workers > 1 && k < workers; ++k) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // as many as the system gives
      }
    }
    return threads_.size();
  }

  // Walks the roots, waits for the workers and appends what they found.
  Status Finish(const std::vector<std::string>& roots, Results& results) {
    try {
      size_t count = 0;
      for (const std::string& root : roots) {
        walkScanFiles(
            root,
            [&](const std::string& path, int64_t bytes, bool is_root) {
              queue_.Push({count++, path, bytes, is_root});
            },
            [&](std::string reason) {
              // In its place among the files, as one thread would list it.
              Results one;
              one.unreadable.push_back({root, std::move(reason)});
              std::lock_guard lock(mu_);
              done_.emplace(count, std::move(one));
            });
      }
    } catch (...) {
      failed(failureText());
    }
    queue_.Close();
    for (std::thread& t : threads_) t.join();
    if (failure_) return Fail(*failure_);
    for (auto& [index, one] : done_) {
      results.files_scanned += one.files_scanned;
      std::move(one.findings.begin(), one.findings.end(), std::back_inserter(results.findings));
      std::move(one.unreadable.begin(), one.unreadable.end(), std::back_inserter(results.unreadable));
    }
    return {};
  }

 private:
  void work() {
    try {
      while (auto job = queue_.Pop()) {
        if (!queue_.Admit(*job)) return;
        Results one;
        {
          struct Released {
            FileQueue& queue;
            const FileQueue::Job& job;
            ~Released() { queue.Release(job); }
          } released{queue_, *job};
          scanFile(scanner_, extra_, job->path, job->root, one);
        }
        std::lock_guard lock(mu_);
        done_.emplace(job->index, std::move(one));
      }
    } catch (...) {
      failed(failureText());
    }
  }

  // The first failure is kept; the rest of the scan is abandoned.
  void failed(std::string text) {
    {
      std::lock_guard lock(mu_);
      if (!failure_) failure_ = std::move(text);
    }
    queue_.Abandon();
  }

  const detector::Scanner& scanner_;
  const Matcher* extra_;
  FileQueue queue_;
  std::vector<std::thread> threads_;
  std::mutex mu_;  // guards done_ and failure_
  // By the file's place in the walk; a root that could not be read goes
  // under the place of the next file, before it, since it went in first.
  std::multimap<size_t, Results> done_;
  std::optional<std::string> failure_;
};

}  // namespace

// One thread per core, up to eight: past that the disk, not the detector,
// sets the pace.
unsigned DefaultWorkers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

void ScanContent(const detector::Scanner& scanner, const Matcher* extra, const std::string& path,
                 std::string bytes, Results& results) {
  scanBytes(scanner, extra, path, std::move(bytes), results);
}

Result<Results> ScanPaths(const detector::Scanner& scanner, const std::vector<std::string>& roots,
                          unsigned workers, const Matcher* extra) {
  // What a scan can throw (memory running out) ends it as an error here,
  // so that nothing is thrown at the caller.
  try {
    // A scan without the rules' prefilter would be exact but far slower;
    // one that cannot have it stops here, before any file is read.
    if (auto ready = scanner.Prepare(); !ready) return Wrap("scanning", ready.error());
    Results results;
    ParallelScan parallel(scanner, extra);
    if (parallel.Start(workers) > 0) {
      if (auto done = parallel.Finish(roots, results); !done) return Wrap("scanning", done.error());
      return results;
    }
    for (const std::string& root : roots) {
      walkScanFiles(
          root,
          [&](const std::string& path, int64_t, bool is_root) {
            scanFile(scanner, extra, path, is_root, results);
          },
          [&](std::string reason) { results.unreadable.push_back({root, std::move(reason)}); });
    }
    return results;
  } catch (...) {
    return Fail("scanning: " + failureText());
  }
}

}  // namespace sv::scan
