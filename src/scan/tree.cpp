#include "scan/tree.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include "platform/file_batch.hpp"
#include "platform/files.hpp"
#include "platform/walk.hpp"
#include "scan/content.hpp"
#include "scan/file_queue.hpp"
#include "scan/position.hpp"
#include "util/utf8.hpp"

namespace sv::scan {

namespace {

// Calls file(path, is_root, is_link) for every entry of the walk of root
// that is to be read, in walk order. Calls unreadable(reason) when the
// root itself does not exist or cannot be read; what cannot be read below
// it is passed over.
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
    // A regular file's size comes with opening it (FileScanner); a link's
    // own size is taken here, as the walk reports it.
    if (entry.kind == WalkEntry::Kind::Symlink) {
      auto size = platform::EntrySize(entry.path);
      if (!size) {
        if (is_root) unreadable(size.error().Root().Message());
        return WalkStep::Continue;
      }
      if (*size > kMaxFileBytes) return WalkStep::Continue;
    }
    file(entry.path, is_root, entry.kind == WalkEntry::Kind::Symlink);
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

// Reads and scans files on one thread, a batch at a time: a small file
// is scanned where its batch read it, a larger one is read into one buffer
// kept from file to file, so that most files cost no allocation and their
// pages are already mapped. A buffer grown past kKeptBytes by a large file
// is let go again, so that a worker holds at most that much between files
// and the in-flight bound still tells the memory held.
class FileScanner {
 public:
  FileScanner(const detector::Scanner& scanner, const Matcher* extra)
      : scanner_(scanner), extra_(extra) {}

  // Reads and scans the files (at most platform::FileBatch::kMaxFiles) in
  // order, calling done(k, results) with what file k left: its findings,
  // one more file scanned, or, for a root that cannot be read, the reason.
  // hold(k, bytes) is called once a large file's size is known and before
  // it is read, and release(bytes) once its bytes are no longer needed; a
  // false from hold ends the batch with nothing more done, and Scan gives
  // false. Bytes that are not text are passed over and not counted; so is
  // a regular file over kMaxFileBytes, while a link to one fails as a file
  // that cannot be read.
  template <class Hold, class Release, class Done>
  bool Scan(std::span<const FileQueue::Job> files, Hold&& hold, Release&& release, Done&& done) {
    entries_.clear();
    for (const FileQueue::Job& file : files) entries_.push_back({&file.path, file.link});
    batch_.Load(entries_);
    for (size_t k = 0; k < files.size(); ++k) {
      Results one;
      if (!scanFile(k, files[k], one, hold, release)) return false;
      done(k, one);
    }
    return true;
  }

  // What a file of `size` bytes holds against the in-flight bound while it
  // is read and scanned. The buffer may receive a byte more than the size,
  // to tell growth. A file that fits the buffer the worker keeps anyway
  // takes no memory beyond it, so only larger ones count against the
  // bound, and small files go on beside a large one; a file too large to
  // be read takes nothing.
  static int64_t RoomFor(int64_t size) {
    if (size > kMaxFileBytes || size + 1 <= static_cast<int64_t>(kKeptBytes)) return 0;
    return size + 1;
  }

 private:
  static constexpr size_t kKeptBytes = size_t{1} << 20;

  template <class Hold, class Release>
  bool scanFile(size_t k, const FileQueue::Job& file, Results& out, Hold& hold, Release& release) {
    auto unreadable = [&](const Error& e) {
      if (file.root) out.unreadable.push_back({file.path, e.Root().Message()});
    };
    if (const Error* failure = batch_.Failure(k)) {
      unreadable(*failure);
      return true;
    }
    const int64_t size = batch_.Size(k);
    if (size > kMaxFileBytes) {
      if (file.link) unreadable(Error("file too large"));
      return true;
    }
    if (std::string* whole = batch_.Whole(k)) {
      scanText(file.path, *whole, out);
      return true;
    }
    const int64_t held = RoomFor(size);
    if (held > 0 && !hold(k, held)) return false;
    struct Released {
      Release& release;
      int64_t bytes;
      ~Released() {
        if (bytes > 0) release(bytes);
      }
    } released{release, held};
    if (auto read = batch_.ReadAll(k, buffer_, kMaxFileBytes); read) {
      scanText(file.path, buffer_, out);
    } else {
      unreadable(read.error());
    }
    if (buffer_.capacity() > kKeptBytes) std::string().swap(buffer_);
    return true;
  }

  void scanText(const std::string& path, std::string& text, Results& out) {
    // Blanked lines stay valid UTF-8: whole lines become spaces.
    const bool utf8 = utf8::Valid(text);
    if (!utf8 && !LooksLikeText(text)) return;
    text = BlankNoscanLines(std::move(text));  // in place: the same storage comes back
    using Text = detector::Scanner::Text;
    std::vector<detector::Finding> found =
        scanner_.FindWithWhitelist(text, {}, utf8 ? Text::ValidUtf8 : Text::Unchecked);
    if (extra_ != nullptr) found = MergeByStart(std::move(found), extra_->Find(text));
    ++out.files_scanned;
    if (found.empty()) return;
    PositionCounter positions(text);
    for (detector::Finding& f : found) {
      auto [line, col] = positions.At(f.start);
      out.findings.push_back(FileFinding{path, line, col, f.type, f.rule_id, std::move(f.text), f.confidence});
    }
  }

  const detector::Scanner& scanner_;
  const Matcher* extra_;  // may be null
  platform::FileBatch batch_;
  std::vector<platform::FileBatch::Entry> entries_;
  std::string buffer_;
};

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

// What a file's visit left in the results, by the file's place in the
// walk; files that left only a count are not listed.
using Placed = std::vector<std::pair<size_t, Results>>;

// A scan spread over worker threads: the calling thread walks and queues
// the files, the workers scan them, and the results are put back in walk
// order at the end. Each worker keeps its own results, so that a file
// costs no lock beyond the queue's.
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
    if (workers > 1) workers_.resize(workers);
    for (unsigned k = 0; workers > 1 && k < workers; ++k) {
      try {
        threads_.emplace_back([this, k] { work(workers_[k]); });
      } catch (const std::system_error&) {
        break;  // as many as the system gives
      }
    }
    return threads_.size();
  }

  // Walks the roots, waits for the workers and appends what they found.
  Status Finish(const std::vector<std::string>& roots, Results& results) {
    // A root that could not be read goes under the place of the next file,
    // before what that file left, since it went in first.
    Placed walked;
    try {
      size_t count = 0;
      for (const std::string& root : roots) {
        walkScanFiles(
            root,
            [&](const std::string& path, bool is_root, bool is_link) {
              queue_.Push({count++, path, is_root, is_link});
            },
            [&](std::string reason) {
              Results one;
              one.unreadable.push_back({root, std::move(reason)});
              walked.emplace_back(count, std::move(one));
            });
      }
      queue_.Close();
      // The sizes of the files still waiting, to hand out the large ones
      // first: a guess, the file is read as it is when its turn comes.
      queue_.PreferLarge([](const FileQueue::Job& job) -> int64_t {
        auto info = platform::Stat(job.path, !job.link);
        return info && info->is_regular ? FileScanner::RoomFor(info->size) : 0;
      });
    } catch (...) {
      failed(failureText());
    }
    queue_.Close();  // after a failure too
    for (std::thread& t : threads_) t.join();
    if (failure_) return Fail(*failure_);
    Placed scanned;
    for (Worker& w : workers_) {
      results.files_scanned += w.scanned;
      std::move(w.placed.begin(), w.placed.end(), std::back_inserter(scanned));
    }
    // Each file was one worker's, so indexes do not repeat.
    std::sort(scanned.begin(), scanned.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Room for every finding at once: growing the list step by step would
    // touch fresh memory for each copy of it.
    size_t total = results.findings.size();
    for (const Placed* placed : {&scanned, &walked}) {
      for (const auto& [index, one] : *placed) total += one.findings.size();
    }
    results.findings.reserve(total);
    auto append = [&](Results& one) {
      std::move(one.findings.begin(), one.findings.end(), std::back_inserter(results.findings));
      std::move(one.unreadable.begin(), one.unreadable.end(), std::back_inserter(results.unreadable));
    };
    size_t w = 0;
    for (auto& [index, one] : scanned) {
      for (; w < walked.size() && walked[w].first <= index; ++w) append(walked[w].second);
      append(one);
    }
    for (; w < walked.size(); ++w) append(walked[w].second);
    return {};
  }

 private:
  struct Worker {
    Placed placed;
    int scanned = 0;
  };

  void work(Worker& mine) {
    try {
      FileScanner files(scanner_, extra_);
      std::vector<FileQueue::Job> jobs;
      while (queue_.PopSome(platform::FileBatch::kMaxFiles, jobs)) {
        bool admitted = files.Scan(
            jobs, [&](size_t k, int64_t bytes) { return queue_.Admit(jobs[k], bytes); },
            [&](int64_t bytes) { queue_.Release(bytes); },
            [&](size_t k, Results& one) {
              mine.scanned += one.files_scanned;
              if (!one.findings.empty() || !one.unreadable.empty()) {
                one.files_scanned = 0;
                mine.placed.emplace_back(jobs[k].index, std::move(one));
              }
            });
        if (!admitted) return;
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
  std::vector<Worker> workers_;  // sized before any thread starts, one per thread
  std::vector<std::thread> threads_;
  std::mutex mu_;  // guards failure_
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
    // One thread: the walk's files are gathered into batches, in order.
    FileScanner files(scanner, extra);
    std::vector<FileQueue::Job> pending;
    auto flush = [&] {
      files.Scan(
          pending, [](size_t, int64_t) { return true; }, [](int64_t) {},
          [&](size_t, Results& one) {
            results.files_scanned += one.files_scanned;
            std::move(one.findings.begin(), one.findings.end(), std::back_inserter(results.findings));
            std::move(one.unreadable.begin(), one.unreadable.end(), std::back_inserter(results.unreadable));
          });
      pending.clear();
    };
    for (const std::string& root : roots) {
      walkScanFiles(
          root,
          [&](const std::string& path, bool is_root, bool is_link) {
            pending.push_back({pending.size(), path, is_root, is_link});
            if (pending.size() == platform::FileBatch::kMaxFiles) flush();
          },
          [&](std::string reason) {
            flush();  // what was walked before goes first
            results.unreadable.push_back({root, std::move(reason)});
          });
    }
    flush();
    return results;
  } catch (...) {
    return Fail("scanning: " + failureText());
  }
}

}  // namespace sv::scan
