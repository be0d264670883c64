#include "cmd/scan_tree.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/walk.hpp"

namespace sv::cmd {

namespace {

// Calls file(path, bytes) for every entry of the walk of root that is to be
// read, in walk order; bytes is what the entry may hold at most.
template <class OnFile>
void walkScanFiles(const std::string& root, OnFile&& file) {
  using platform::WalkEntry;
  using platform::WalkStep;
  platform::WalkTree(root, [&](const WalkEntry& entry, const Error* error) {
    if (error != nullptr) return WalkStep::Continue;  // gone or unreadable: pass over
    if (entry.kind == WalkEntry::Kind::Directory) {
      if (entry.name != "." && entry.name.starts_with(".")) return WalkStep::SkipDirectory;
      return WalkStep::Continue;
    }
    // FIFOs, devices and sockets are passed over unopened: reading one could
    // wait forever or never end.
    if (entry.kind == WalkEntry::Kind::Other) return WalkStep::Continue;
    auto size = platform::EntrySize(entry.path);
    if (!size || *size > kMaxScanFileBytes) return WalkStep::Continue;
    // A link is read through to its target, which may be as large as the limit.
    file(entry.path, entry.kind == WalkEntry::Kind::Symlink ? kMaxScanFileBytes : *size);
    return WalkStep::Continue;
  });
}

// Links are read through to a regular file under the same limit; what
// they point to is never opened unless it is one.
void scanFile(const detector::Scanner& scanner, const std::string& path, ScanState& state) {
  auto bytes = platform::ReadRegularFile(path, kMaxScanFileBytes);
  if (!bytes) return;
  scanBytes(scanner, path, std::move(*bytes), state);
}

// The files of a walk on their way to the workers, in walk order. A worker
// reads a file only when it is that file's turn, in walk order, and the
// files in flight leave room for it (or none is in flight), so that memory
// stays near that of one largest file whatever the number of workers.
class FileQueue {
 public:
  struct Job {
    size_t index;
    std::string path;
    int64_t bytes;
  };

  // Blocks while many files wait, so that a huge tree is not held in memory.
  void Push(Job job) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return waiting_.size() < kMaxWaiting || abandoned_; });
    if (abandoned_) return;
    waiting_.push_back(std::move(job));
    changed_.notify_all();
  }

  // The next file, or nothing once the walk is over and every file taken.
  std::optional<Job> Pop() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return !waiting_.empty() || closed_ || abandoned_; });
    if (waiting_.empty() || abandoned_) return std::nullopt;
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    changed_.notify_all();
    return job;
  }

  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    changed_.notify_all();
  }

  // Waits for the job's turn and room; false once the scan is abandoned.
  bool Admit(const Job& job) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] {
      return abandoned_ || (next_ == job.index &&
                            (in_flight_ == 0 || in_flight_ + job.bytes <= kMaxInFlightBytes));
    });
    if (abandoned_) return false;
    ++next_;
    in_flight_ += job.bytes;
    changed_.notify_all();
    return true;
  }

  void Release(const Job& job) {
    std::lock_guard lock(mu_);
    in_flight_ -= job.bytes;
    changed_.notify_all();
  }

  // After a failure: every wait ends and nothing more is handed out.
  void Abandon() {
    std::lock_guard lock(mu_);
    abandoned_ = true;
    changed_.notify_all();
  }

 private:
  static constexpr size_t kMaxWaiting = 1024;
  static constexpr int64_t kMaxInFlightBytes = kMaxScanFileBytes;

  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Job> waiting_;
  bool closed_ = false;
  bool abandoned_ = false;
  size_t next_ = 0;
  int64_t in_flight_ = 0;
};

}  // namespace

bool scanBytes(const detector::Scanner& scanner, const std::string& path, std::string bytes,
               ScanState& state) {
  if (!looksLikeText(bytes)) return false;
  std::string text = blankNoscanLines(std::move(bytes));
  std::vector<detector::Finding> found = scanner.FindWithWhitelist(text, {});
  ++state.files_scanned;
  PositionCounter positions(text);
  for (detector::Finding& f : found) {
    auto [line, col] = positions.At(f.start);
    state.findings.push_back(FileFinding{path, line, col, f.type, f.rule_id, std::move(f.text),
                                         f.confidence});
  }
  return true;
}

void scanPath(const detector::Scanner& scanner, const std::string& root, ScanState& state) {
  walkScanFiles(root, [&](const std::string& path, int64_t) { scanFile(scanner, path, state); });
}

void scanPaths(const detector::Scanner& scanner, const std::vector<std::string>& roots,
               ScanState& state, unsigned workers) {
  FileQueue queue;
  std::mutex results_mu;
  std::map<size_t, ScanState> results;  // by the file's place in the walk
  std::exception_ptr failure;
  auto fail = [&] {
    {
      std::lock_guard lock(results_mu);
      if (!failure) failure = std::current_exception();
    }
    queue.Abandon();
  };
  auto work = [&] {
    try {
      while (auto job = queue.Pop()) {
        if (!queue.Admit(*job)) return;
        ScanState one;
        {
          struct Released {
            FileQueue& queue;
            const FileQueue::Job& job;
            ~Released() { queue.Release(job); }
          } released{queue, *job};
          scanFile(scanner, job->path, one);
        }
        std::lock_guard lock(results_mu);
        results.emplace(job->index, std::move(one));
      }
    } catch (...) {
      fail();
    }
  };
  std::vector<std::thread> threads;
  for (unsigned k = 0; workers > 1 && k < workers; ++k) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // as many as the system gives
    }
  }
  if (threads.empty()) {
    for (const std::string& root : roots) scanPath(scanner, root, state);
    return;
  }
  try {
    size_t count = 0;
    for (const std::string& root : roots) {
      walkScanFiles(root, [&](const std::string& path, int64_t bytes) {
        queue.Push({count++, path, bytes});
      });
    }
  } catch (...) {
    fail();
  }
  queue.Close();
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
  for (auto& [index, one] : results) {
    state.files_scanned += one.files_scanned;
    std::move(one.findings.begin(), one.findings.end(), std::back_inserter(state.findings));
  }
}

}  // namespace sv::cmd
