#include "scan/history.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <queue>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "platform/files.hpp"
#include "scan/exclusions.hpp"
#include "scan/file_scan.hpp"
#include "scan/git_repo.hpp"
#include "scan/parallel_scan.hpp"  // FailureText
#include "scan/tree.hpp"
#include "util/text.hpp"

namespace sv::scan {
namespace {

// The same rule finding the same secret: what in_head and the dedupe
// compare.
using SecretKey = std::pair<std::string, std::string>;  // rule label, secret

SecretKey keyOf(const FileFinding& f) { return {f.rule_id.empty() ? f.find_type : f.rule_id, f.text}; }

// One distinct file version of the history.
struct Version {
  std::string id;
  size_t rank = 0;   // its origin commit's place in the order
  std::string path;  // at origin; for a version only of HEAD's tree, its path there
  bool report = false;  // its findings are reported (not excluded, not before --since)
  bool head = false;    // in HEAD's tree at a path not excluded
  bool scanned = false;  // read and judged text
  std::vector<FileFinding> found;
};

// The state of one history scan; each step is a method, run in order.
class HistoryScan {
 public:
  HistoryScan(const detector::Scanner& scanner, const Matcher* extra, const HistoryOptions& options)
      : scanner_(scanner), extra_(extra), options_(options) {}

  Result<HistoryResults> Run() {
    if (auto ready = scanner_.Prepare(); !ready) return Wrap("scanning", ready.error());
    SV_ASSIGN(repo_, GitRepo::Open(options_.repo));
    shown_repo_ = TerminalSafe(options_.repo.empty() ? "." : options_.repo, ShowControls::Escaped);
    if (repo_->Shallow()) {
      out_.notes.push_back("scan: " + shown_repo_ +
                           " is a shallow clone: history before its oldest commits is not there and was not scanned");
    }
    if (repo_->WorktreeElsewhere() && !options_.history_only) {
      out_.notes.push_back("scan: the repository's working tree is outside " + shown_repo_ +
                           " (core.worktree); its files were not scanned");
    }
    SV_TRY(walk());
    SV_TRY(since());
    placeOrigins();
    SV_TRY(readTip());
    SV_TRY(scanVersions());
    assemble();
    if (!options_.history_only && !repo_->Top().empty()) SV_TRY(scanWorktree());
    return std::move(out_);
  }

 private:
  // The commits, and their topological order: parents first, ties by
  // committer date, then by id.
  Status walk() {
    std::string damage;
    SV_ASSIGN(commits_, repo_->Commits(damage, [&](size_t n) { progress_.commits = n; report(); }));
    if (!damage.empty()) out_.results.unreadable.push_back({"history", damage});
    std::unordered_map<std::string_view, size_t> index;
    for (size_t i = 0; i < commits_.size(); ++i) index.emplace(commits_[i].id, i);
    std::vector<std::vector<size_t>> children(commits_.size());
    std::vector<size_t> waiting(commits_.size(), 0);  // parents not yet placed
    for (size_t i = 0; i < commits_.size(); ++i) {
      // A parent outside the listing (beyond a shallow boundary) has no place.
      for (const std::string& p : commits_[i].parents) {
        auto it = index.find(p);
        if (it == index.end()) continue;
        children[it->second].push_back(i);
        ++waiting[i];
      }
    }
    auto later = [&](size_t a, size_t b) {
      const CommitRecord &x = commits_[a], &y = commits_[b];
      return std::tie(x.committer_time, x.id) > std::tie(y.committer_time, y.id);
    };
    std::priority_queue<size_t, std::vector<size_t>, decltype(later)> ready(later);
    for (size_t i = 0; i < commits_.size(); ++i) {
      if (waiting[i] == 0) ready.push(i);
    }
    order_.reserve(commits_.size());
    while (!ready.empty()) {
      size_t i = ready.top();
      ready.pop();
      order_.push_back(i);
      for (size_t c : children[i]) {
        if (--waiting[c] == 0) ready.push(c);
      }
    }
    return {};
  }

  // With --since, the commits it reaches are known: what they brought in
  // is not reported.
  Status since() {
    old_.assign(commits_.size(), false);
    if (options_.since.empty()) {
      out_.counts.commits = static_cast<int>(order_.size());
      return {};
    }
    auto commit = repo_->ResolveCommit(options_.since);
    if (!commit) return Wrap("--since " + Quote(options_.since), commit.error());
    SV_ASSIGN(std::vector<std::string> reached, repo_->Reachable(*commit));
    std::unordered_set<std::string> known(reached.begin(), reached.end());
    int fresh = 0;
    for (size_t i = 0; i < commits_.size(); ++i) {
      old_[i] = known.contains(commits_[i].id);
      if (!old_[i]) ++fresh;
    }
    out_.counts.commits = fresh;
    return {};
  }

  // Each version's first commit and path, in the walk's order.
  void placeOrigins() {
    for (size_t rank = 0; rank < order_.size(); ++rank) {
      CommitRecord& c = commits_[order_[rank]];
      std::sort(c.changed.begin(), c.changed.end(),
                [](const BlobAt& a, const BlobAt& b) { return a.path < b.path; });
      for (BlobAt& b : c.changed) {
        auto [it, added] = index_.emplace(b.blob, versions_.size());
        if (!added) continue;
        Version v;
        v.id = b.blob;
        v.rank = rank;
        v.path = std::move(b.path);
        v.report = !old_[order_[rank]];
        versions_.push_back(std::move(v));
      }
      c.changed.clear();
      c.changed.shrink_to_fit();
    }
  }

  // HEAD's tree: which versions it holds, and its .sorvaneignore, which
  // with the working tree's and the patterns makes the exclusions.
  Status readTip() {
    std::string tip_ignore, tree_ignore;
    std::vector<BlobAt> files;
    if (repo_->Head()) {
      // A damaged tree at the tip is named; in_head then finds nothing.
      auto tree = repo_->Tree(*repo_->Head());
      if (tree) files = std::move(*tree);
      else out_.results.unreadable.push_back({"HEAD's tree", tree.error().Text()});
    }
    for (const BlobAt& f : files) {
      if (f.path != kIgnoreFile || f.size > (int64_t{1} << 20)) continue;
      SV_TRY(repo_->ReadBlobs({f.blob}, int64_t{1} << 20, 1,
                              [&](size_t, BlobState state, std::string content, std::string) {
                                if (state == BlobState::Read) tip_ignore = std::move(content);
                              }));
    }
    if (!repo_->Top().empty()) {
      const std::string file = platform::Join(repo_->Top(), kIgnoreFile);
      auto text = platform::ReadRegularFile(file, int64_t{1} << 20);
      if (text) {
        tree_ignore = std::move(*text);
      } else if (!platform::IsNotFound(text.error())) {
        return Wrap("reading " + TerminalSafe(file, ShowControls::Escaped), text.error());
      }
    }
    exclusions_ = Exclusions::ForHistory(tip_ignore, tree_ignore, options_.exclude);
    for (Version& v : versions_) {
      if (v.report && !exclusions_.Empty() && exclusions_.ExcludedWithFolders(v.path)) {
        v.report = false;
        ++out_.results.excluded;
      }
    }
    for (BlobAt& f : files) {
      if (!exclusions_.Empty() && exclusions_.ExcludedWithFolders(f.path)) continue;
      auto [it, added] = index_.emplace(f.blob, versions_.size());
      if (added) {
        // Only before --since, or beyond a shallow boundary: read for
        // in_head alone.
        Version v;
        v.id = f.blob;
        v.path = f.path;
        versions_.push_back(std::move(v));
      }
      versions_[it->second].head = true;
      head_paths_[f.path] = it->second;
    }
    return {};
  }

  // Reads every version that is reported or in HEAD, once, and scans it
  // on the thread that read it: while one scans, its git reads on, and
  // the threads need not hand texts to each other.
  Status scanVersions() {
    std::vector<std::string> ids;
    std::vector<size_t> which;
    for (size_t k = 0; k < versions_.size(); ++k) {
      if (!versions_[k].report && !versions_[k].head) continue;
      ids.push_back(versions_[k].id);
      which.push_back(k);
    }
    std::mutex mu;  // guards progress_ and out_
    Status read = repo_->ReadBlobs(
        ids, kMaxFileBytes, std::max(options_.workers, 1u),
        [&](size_t n, BlobState state, std::string content, std::string reason) {
          // Each version is one reader's: no two write the same element.
          Version& v = versions_[which[n]];
          const int64_t bytes = static_cast<int64_t>(content.size());
          if (state == BlobState::Read) {
            Results one;
            ScanText(scanner_, extra_, v.path, content, one);
            v.scanned = one.files_scanned > 0;
            v.found = std::move(one.findings);
          }
          std::lock_guard lock(mu);
          ++progress_.versions;
          progress_.bytes += bytes;
          report();
          if (state == BlobState::Damaged) {
            out_.results.unreadable.push_back({"object " + v.id + " (" + v.path + ")", reason});
          } else if (state == BlobState::TooLarge && v.report) {
            ++out_.results.large_files;
          }
        });
    if (!read) return Wrap("reading history", read.error());
    return {};
  }

  // The findings of the reported versions, once per rule, secret and
  // path at origin, with their origins.
  void assemble() {
    std::set<SecretKey> in_head;
    for (const auto& [path, k] : head_paths_) {
      for (const FileFinding& f : versions_[k].found) {
        committed_[path].insert(keyOf(f));
        in_head.insert(keyOf(f));
      }
    }
    std::vector<std::shared_ptr<Origin>> origins(2 * order_.size());  // by rank, and in_head
    for (Version& v : versions_) {
      if (!v.report) continue;
      if (v.scanned) ++out_.counts.versions;
      for (FileFinding& f : v.found) {
        SecretKey key = keyOf(f);
        if (!reported_.emplace(key.first, key.second, v.path).second) continue;
        const bool head = in_head.contains(key);
        std::shared_ptr<Origin>& origin = origins[2 * v.rank + (head ? 1 : 0)];
        if (!origin) {
          const CommitRecord& c = commits_[order_[v.rank]];
          origin = std::make_shared<Origin>(Origin{c.id, c.author, c.author_date, head});
        }
        f.origin = origin;
        out_.results.findings.push_back(std::move(f));
      }
    }
  }

  // The working tree as a tree scan reads it; what a commit already has
  // at the same path is left to the committed finding.
  Status scanWorktree() {
    const std::string& top = repo_->Top();
    SV_ASSIGN(Results tree, ScanPaths(scanner_, {top}, options_.workers, extra_, options_.exclude));
    const std::string prefix = top == "/" ? "/" : top + "/";
    Results& out = out_.results;
    for (FileFinding& f : tree.findings) {
      if (f.file.starts_with(prefix)) f.file.erase(0, prefix.size());
      SecretKey key = keyOf(f);
      auto at = committed_.find(f.file);
      if (at != committed_.end() && at->second.contains(key)) continue;
      if (reported_.contains({key.first, key.second, f.file})) continue;
      out.findings.push_back(std::move(f));
    }
    out_.counts.files = tree.files_scanned;
    out.files_scanned += tree.files_scanned;
    out.unreadable_files += tree.unreadable_files;
    out.large_files += tree.large_files;
    out.excluded += tree.excluded;
    for (UnreadableRoot& r : tree.unreadable) out.unreadable.push_back(std::move(r));
    return {};
  }

  void report() {
    if (options_.progress) options_.progress(progress_);
  }

  const detector::Scanner& scanner_;
  const Matcher* extra_;
  const HistoryOptions& options_;
  std::optional<GitRepo> repo_;
  std::string shown_repo_;
  std::vector<CommitRecord> commits_;
  std::vector<size_t> order_;  // commit indexes, topologically
  std::vector<bool> old_;      // by commit index: reachable from --since
  std::vector<Version> versions_;
  std::unordered_map<std::string, size_t> index_;  // version id to its place
  std::map<std::string, size_t> head_paths_;       // HEAD's path to its version
  std::map<std::string, std::set<SecretKey>> committed_;  // what HEAD's version at a path holds
  Exclusions exclusions_;
  std::set<std::tuple<std::string, std::string, std::string>> reported_;  // rule, secret, path
  HistoryProgress progress_;
  HistoryResults out_;
};

}  // namespace

Status CheckRepository(const std::string& repo) {
  SV_TRY(GitRepo::Open(repo));
  return {};
}

Result<HistoryResults> ScanHistory(const detector::Scanner& scanner, const Matcher* extra,
                                   const HistoryOptions& options) {
  // What a scan can throw (memory running out) ends it as an error here.
  try {
    HistoryScan scan(scanner, extra, options);
    return scan.Run();
  } catch (...) {
    return Fail("scanning history: " + FailureText());
  }
}

}  // namespace sv::scan
