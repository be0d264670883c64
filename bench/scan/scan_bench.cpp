// Figures for the scan: throughput of the whole scan (walk, read, text
// test, noscan, detection, positions) on one core, the detector alone
// against running every pattern over every file and against one Vectorscan
// pass, the walk and reads alone against that pass, and peak memory against
// the largest file.
// Usage: sv_scan_bench CORPUS_DIR        (the corpus is written when missing)
//        sv_scan_bench --tree DIR        (an existing tree such as /usr/include:
//                                         no every-pattern run, which takes minutes)
#include <sys/resource.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "detector/detect.hpp"
#include "detector/prefilter.hpp"
#include "detector/scanner.hpp"
#include "gen_corpus.hpp"
#include "platform/file_batch.hpp"
#include "scan/content.hpp"
#include "scan/exclusions.hpp"
#include "scan/tree.hpp"
#include "scan/walk_files.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

long maxRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The scan's walk and reads alone, on one thread, with the batches the
// scan reads through: the part of a whole scan that no pass over text in
// memory holds. Returns the seconds taken, or a negative number when the
// tree cannot be walked.
double walkAndRead(const std::string& root) {
  auto exclusions = sv::scan::Exclusions::ForRoot(root, {});
  if (!exclusions) return -1;
  auto t0 = Clock::now();
  sv::platform::FileBatch batch;
  std::vector<std::pair<std::string, bool>> paths;  // and whether it is a link, to be followed
  std::vector<sv::platform::FileBatch::Entry> entries;
  std::string buffer;
  auto load = [&] {
    entries.clear();
    for (const auto& [path, link] : paths) entries.push_back({&path, link});
    batch.Load(entries);
    for (size_t k = 0; k < entries.size(); ++k) {
      if (batch.Failure(k) == nullptr && batch.Whole(k) == nullptr) {
        std::ignore = batch.ReadAll(k, buffer, sv::scan::kMaxFileBytes);
      }
    }
    paths.clear();
  };
  int excluded = 0;
  sv::scan::WalkScanFiles(
      root, *exclusions, excluded,
      [&](const std::string& path, bool, bool is_link) {
        paths.emplace_back(path, is_link);
        if (paths.size() == sv::platform::FileBatch::kMaxFiles) load();
      },
      [](std::string) {}, [](sv::scan::Skipped) {});
  load();
  return seconds(t0, Clock::now());
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  bool tree = argc > 2 && std::string(argv[1]) == "--tree";
  fs::path dir = argc > 1 ? argv[tree ? 2 : 1] : "scan-corpus";
  if (!tree && !fs::exists(dir)) sv::bench::CorpusWriter(42).Write(dir, size_t{72} << 20, 10485760);

  // The files the scan reads: regular files up to its size limit. They are
  // listed first and read into memory (the text files among them) only
  // after the scan's figures, so that the copies do not count in its peak.
  std::vector<fs::path> files;
  uintmax_t total = 0, largest = 0;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    std::error_code ec;
    if (it->is_directory(ec) && it->path().filename().string().starts_with(".")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
    uintmax_t size = it->file_size(ec);
    if (ec || size > static_cast<uintmax_t>(sv::scan::kMaxFileBytes)) continue;
    files.push_back(it->path());
    total += size;
    largest = std::max(largest, size);
  }
  const double mb = static_cast<double>(total) / (1 << 20);
  std::printf("corpus: %zu files, %.1f MB, largest file %.1f MB\n", files.size(), mb,
              static_cast<double>(largest) / (1 << 20));

  // Rules compiled and caches warm before the baseline is taken.
  sv::detector::Scanner scanner = sv::detector::NewScanner({});
  (void)scanner.FindWithWhitelist("warm up AKIAIOSFODNN7EXAMPLE", {});
  long base_kb = maxRssKb();

  // The scan as the command runs it, single-threaded; best of three.
  double best = 1e9;
  size_t findings = 0;
  int scanned = 0;
  for (int round = 0; round < 3; ++round) {
    auto t0 = Clock::now();
    auto results = sv::scan::ScanPaths(scanner, {dir.string()}, 1);
    best = std::min(best, seconds(t0, Clock::now()));
    if (!results) {
      std::fprintf(stderr, "scan failed: %s\n", results.error().Text().c_str());
      return 1;
    }
    findings = results->findings.size();
    scanned = results->files_scanned;
  }
  long peak_kb = maxRssKb();
  std::printf("scan: %d files scanned, %zu findings, %.3f s, %.1f MB/s (one core)\n", scanned,
              findings, best, mb / best);
  std::printf("memory: peak RSS %.1f MB, %.1f MB before scanning; peak %.2fx the largest file, "
              "growth %.2fx\n",
              peak_kb / 1024.0, base_kb / 1024.0, peak_kb * 1024.0 / static_cast<double>(largest),
              (peak_kb - base_kb) * 1024.0 / static_cast<double>(largest));

  std::vector<std::string> texts;
  for (const fs::path& p : files) {
    std::string text = slurp(p);
    if (sv::scan::LooksLikeText(text)) texts.push_back(std::move(text));
  }

  // One Vectorscan pass over every text in memory: the floor under the
  // detector, which adds the rules' confirmation.
  auto prefilter = sv::detector::Prefilter::Get();
  if (!prefilter) {
    std::fprintf(stderr, "prefilter: %s\n", prefilter.error().Text().c_str());
    return 1;
  }
  double pass = 1e9;
  size_t candidates = 0;
  for (int round = 0; round < 3; ++round) {
    sv::detector::Candidates c;
    candidates = 0;
    auto t0 = Clock::now();
    for (const std::string& text : texts) {
      if (!(*prefilter)->Scan(text, c)) return 1;
      for (const auto& runs : c.ends) candidates += runs.size();
    }
    pass = std::min(pass, seconds(t0, Clock::now()));
  }
  std::printf("vectorscan: one pass %.1f MB/s (one core, in memory), %zu candidate runs\n", mb / pass,
              candidates);

  // What the pass leaves out and a whole scan cannot: listing the tree
  // and reading its files. Best of three, as the pass.
  double reading = 1e9;
  for (int round = 0; round < 3; ++round) reading = std::min(reading, walkAndRead(dir.string()));
  if (reading >= 0) {
    std::printf("walk and read alone: %.3f s, %.2fx one Vectorscan pass (one core, no scanning)\n", reading,
                reading / pass);
  }

  // The detector alone, prefiltered and plain, each over the whole corpus
  // in memory, so that one does not evict the other's caches file by file.
  // The rounds alternate and the best of each is kept: a busy moment of the
  // machine then weighs on neither figure alone.
  using Findings = std::vector<std::vector<sv::detector::Finding>>;
  auto timed = [&](auto&& detect, Findings& out) {
    out.clear();
    auto t0 = Clock::now();
    for (const std::string& text : texts) out.push_back(detect(text));
    return seconds(t0, Clock::now());
  };
  Findings a, b;
  double fast = 1e9, plain = 1e9;
  if (tree) {
    for (int round = 0; round < 3; ++round) fast = std::min(fast, timed(sv::detector::detectSecrets, a));
    size_t found = 0;
    for (const auto& f : a) found += f.size();
    std::printf("detector: %.1f MB/s (one core, in memory), %zu raw findings, %.2fx one Vectorscan pass\n",
                mb / fast, found, fast / pass);
    return 0;
  }
  for (int round = 0; round < 3; ++round) {
    fast = std::min(fast, timed(sv::detector::detectSecrets, a));
    plain = std::min(plain, timed(sv::detector::detectSecretsEveryRule, b));
  }
  bool same = a.size() == b.size();
  for (size_t f = 0; same && f < a.size(); ++f) {
    same = a[f].size() == b[f].size();
    for (size_t i = 0; same && i < a[f].size(); ++i) {
      same = a[f][i].rule_id == b[f][i].rule_id && a[f][i].start == b[f][i].start &&
             a[f][i].end == b[f][i].end;
    }
  }
  std::printf("detector: prefiltered %.1f MB/s (one core, in memory), every pattern %.1f MB/s, "
              "speed-up %.1fx, findings identical: %s\n",
              mb / fast, mb / plain, plain / fast, same ? "yes" : "NO");
  return same ? 0 : 1;
}
