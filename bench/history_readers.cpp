// Reads every file version that the commit listing of a repository names,
// once through libgit2 in this process and once through `git cat-file`,
// each with the given number of readers, and prints the time and CPU of
// each: the two ways scan --history can read a repository, measured alike.
//   sv_history_readers REPO [READERS]
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "scan/git_repo.hpp"

namespace {

double cpuSeconds() {
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(self.ru_utime) + s(self.ru_stime) + s(children.ru_utime) + s(children.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const unsigned readers = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 2;
  auto repo = sv::scan::GitRepo::Open(argv[1]);
  if (!repo) {
    std::fprintf(stderr, "%s\n", repo.error().Text().c_str());
    return 1;
  }
  std::string damage;
  auto commits = repo->Commits(damage);
  if (!commits) return 1;
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const sv::scan::CommitRecord& c : *commits) {
    for (const sv::scan::BlobAt& b : c.changed) {
      if (seen.insert(b.blob).second) ids.push_back(b.blob);
    }
  }
  for (auto reader : {sv::scan::GitRepo::Reader::Library, sv::scan::GitRepo::Reader::Git}) {
    auto opened = sv::scan::GitRepo::Open(argv[1], reader);
    if (!opened) return 1;
    std::atomic<int64_t> bytes{0};
    const double cpu0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    auto read = opened->ReadBlobs(ids, 10 << 20, readers,
                                  [&](size_t, sv::scan::BlobState, std::string& content, const std::string&) {
                                    bytes += static_cast<int64_t>(content.size());
                                  });
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!read) return 1;
    std::printf("%-20s %zu versions, %.1f MB: %.3f s, CPU %.3f s\n",
                reader == sv::scan::GitRepo::Reader::Library ? "libgit2 in process:" : "git cat-file:", ids.size(),
                static_cast<double>(bytes) / 1e6, wall, cpuSeconds() - cpu0);
  }
  return 0;
}
