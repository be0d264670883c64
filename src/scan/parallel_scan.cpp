#include "scan/parallel_scan.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <system_error>

#include "platform/file_batch.hpp"
#include "platform/files.hpp"
#include "scan/file_scanner.hpp"
#include "scan/walk_files.hpp"

namespace sv::scan {

std::string FailureText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

ParallelScan::~ParallelScan() {
  queue_.Abandon();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

size_t ParallelScan::Start(unsigned workers) {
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

Status ParallelScan::Finish(const std::vector<std::string>& roots, const std::vector<Exclusions>& exclusions,
                            Results& results) {
  // A root that could not be read goes under the place of the next file,
  // before what that file left, since it went in first.
  Placed walked;
  try {
    size_t count = 0;
    for (size_t r = 0; r < roots.size(); ++r) {
      const std::string& root = roots[r];
      WalkScanFiles(
          root, exclusions[r], results.excluded,
          [&](const std::string& path, bool is_root, bool is_link) {
            queue_.Push({count++, path, is_root, is_link});
          },
          [&](std::string reason) {
            Results one;
            one.unreadable.push_back({root, std::move(reason)});
            walked.emplace_back(count, std::move(one));
          },
          [&](Skipped why) { ++(why == Skipped::Large ? results.large_files : results.unreadable_files); });
    }
    queue_.Close();
    // The sizes of the files still waiting, to hand out the large ones
    // first: a guess, the file is read as it is when its turn comes.
    queue_.PreferLarge([](const FileQueue::Job& job) -> int64_t {
      auto info = platform::Stat(job.path, !job.link);
      return info && info->is_regular ? FileScanner::RoomFor(info->size) : 0;
    });
  } catch (...) {
    failed(FailureText());
  }
  queue_.Close();  // after a failure too
  for (std::thread& t : threads_) t.join();
  if (failure_) return Fail(*failure_);
  Placed scanned;
  for (Worker& w : workers_) {
    results.files_scanned += w.scanned;
    results.unreadable_files += w.unreadable;
    results.large_files += w.large;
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

void ParallelScan::work(Worker& mine) {
  try {
    FileScanner files(scanner_, extra_);
    std::vector<FileQueue::Job> jobs;
    while (queue_.PopSome(platform::FileBatch::kMaxFiles, jobs)) {
      bool admitted = files.Scan(
          jobs, [&](size_t k, int64_t bytes) { return queue_.Admit(jobs[k], bytes); },
          [&](int64_t bytes) { queue_.Release(bytes); },
          [&](size_t k, Results& one) {
            mine.scanned += one.files_scanned;
            mine.unreadable += one.unreadable_files;
            mine.large += one.large_files;
            if (!one.findings.empty() || !one.unreadable.empty()) {
              one.files_scanned = 0;
              mine.placed.emplace_back(jobs[k].index, std::move(one));
            }
          });
      if (!admitted) return;
    }
  } catch (...) {
    failed(FailureText());
  }
}

void ParallelScan::failed(std::string text) {
  {
    std::lock_guard lock(mu_);
    if (!failure_) failure_ = std::move(text);
  }
  queue_.Abandon();
}

}  // namespace sv::scan
