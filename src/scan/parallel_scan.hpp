// A scan spread over worker threads: the calling thread walks and queues
// the files, the workers read and scan them, and the results come back in
// walk order, exactly as one thread would have found them. One object
// serves one scan, driven from the thread that made it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "detector/scanner.hpp"
#include "scan/exclusions.hpp"
#include "scan/file_queue.hpp"
#include "scan/file_scan.hpp"
#include "scan/finding.hpp"
#include "scan/matcher.hpp"
#include "util/error.hpp"

namespace sv::scan {

// The text of the exception being handled.
std::string FailureText();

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
  ~ParallelScan();

  // Starts up to `workers` threads, none for fewer than two; returns how
  // many the system gave.
  size_t Start(unsigned workers);

  // Walks the roots, each with its exclusions, waits for the workers and
  // appends what they found.
  Status Finish(const std::vector<std::string>& roots, const std::vector<Exclusions>& exclusions,
                Results& results);

 private:
  struct Worker {
    Placed placed;
    int scanned = 0, unreadable = 0, large = 0;
  };

  void work(Worker& mine);

  // The first failure is kept; the rest of the scan is abandoned.
  void failed(std::string text);

  const detector::Scanner& scanner_;
  const Matcher* extra_;
  FileQueue queue_;
  std::vector<Worker> workers_;  // sized before any thread starts, one per thread
  std::vector<std::thread> threads_;
  std::mutex mu_;  // guards failure_
  std::optional<std::string> failure_;
};

}  // namespace sv::scan
