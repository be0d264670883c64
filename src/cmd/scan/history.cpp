#include "cmd/scan/history.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "cmd/cli/output.hpp"
#include "detector/scanner.hpp"
#include "platform/cpus.hpp"
#include "platform/terminal.hpp"
#include "scan/history.hpp"
#include "scan/tree.hpp"

namespace sv::cmd {
namespace {

// One line on standard error while a history is read, when that is a
// terminal: redrawn at most ten times a second and cleared at the end.
class ProgressLine {
 public:
  ProgressLine() : on_(platform::IsStderrTerminal()) {}
  ~ProgressLine() {
    if (drawn_) Err("\r\x1b[K");
  }
  void Show(const scan::HistoryProgress& p) {
    if (!on_) return;
    auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    char mb[32];
    std::snprintf(mb, sizeof mb, "%.1f", static_cast<double>(p.bytes) / 1e6);
    Err("\r\x1b[Kscan: " + std::to_string(p.commits) + " commits, " + std::to_string(p.versions) +
        " file versions, " + mb + " MB");
  }

 private:
  bool on_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace

Result<scan::Results> historyFindings(const std::string& repo, const std::string& since, bool history_only,
                                      const std::vector<std::string>& exclude, const scan::Matcher* extra,
                                      scan::HistoryCounts& counts) {
  detector::Scanner scanner = detector::NewScanner({});
  scan::HistoryOptions options;
  options.repo = repo;
  options.since = since;
  options.history_only = history_only;
  options.exclude = exclude;
  // One reader per processor this process may use: more only take turns
  // on the same ones, each with a cache of its own.
  options.workers = std::min(scan::DefaultWorkers(), platform::UsableCpus());
  Result<scan::HistoryResults> found = [&] {
    ProgressLine line;  // cleared before anything else is said
    options.progress = [&line](const scan::HistoryProgress& p) { line.Show(p); };
    auto result = scan::ScanHistory(scanner, extra, options);
    options.progress = nullptr;
    return result;
  }();
  if (!found) return std::unexpected(found.error());
  for (const std::string& note : found->notes) Err(note + "\n");
  counts = found->counts;
  return std::move(found->results);
}

}  // namespace sv::cmd
