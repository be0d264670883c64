#include "scan/history.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <queue>
#include <set>
#include <thread>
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

// What reading one version gave.
struct ReadVersion {
  size_t index = 0;  // its place in the readers' queue, then in the versions
  BlobState state = BlobState::Read;
  bool scanned = false;  // read and judged text
  std::vector<FileFinding> found;
  std::string reason;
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
    SV_TRY(since());
    SV_TRY(readTip());
    SV_TRY(walkAndScan());
    assemble();
    if (!options_.history_only && !repo_->Top().empty()) SV_TRY(scanWorktree());
    return std::move(out_);
  }

 private:
  // Lists the commits and reads and scans the versions they bring in, at
  // once: each version git lists is read while git lists the rest, and
  // where it came from is worked out once the listing is whole. What
  // scanning a version finds does not depend on its path, which is only
  // known then; a version read but not wanted after all (its path at
  // origin is excluded) is set aside unreported.
  Status walkAndScan() {
    BlobQueue queue(std::max(options_.workers, 1u));
    Status read;
    std::exception_ptr thrown;
    std::thread reading;
    auto readAll = [&] {
      try {
        read = repo_->ReadBlobs(queue, kMaxFileBytes,
                                [this](size_t n, BlobState state, std::string& content, const std::string& reason) {
                                  scanRead(n, state, content, reason);
                                });
      } catch (...) {
        thrown = std::current_exception();
      }
    };
    // The readers end, on every way out, once the queue is closed.
    struct Joined {
      BlobQueue& queue;
      std::thread& reading;
      ~Joined() {
        queue.Close();
        if (reading.joinable()) reading.join();
      }
    } joined{queue, reading};
    try {
      reading = std::thread(readAll);
    } catch (const std::system_error&) {
      // No thread to be had: the versions are read once the listing is whole.
    }
    std::string damage;
    SV_ASSIGN(commits_, repo_->Commits(damage, [&](const CommitRecord& c, size_t n) { listed(c, n, queue); }));
    if (!damage.empty()) out_.results.unreadable.push_back({"history", damage});
    if (tip_damage_) out_.results.unreadable.push_back(std::move(*tip_damage_));
    order();
    countCommits();
    placeOrigins();
    markHead();
    for (const Version& v : versions_) {
      if (v.report || v.head) enqueue(v.id, queue);
    }
    queue.Close();
    if (reading.joinable()) {
      reading.join();
    } else {
      readAll();
    }
    if (thrown) std::rethrow_exception(thrown);
    if (!read) return Wrap("reading history", read.error());
    takeReads();
    return {};
  }

  // A commit as git lists it: the versions it brings in go to the readers
  // at the path they have there, unless that path is excluded (a later
  // commit may bring the same version in at another).
  void listed(const CommitRecord& c, size_t n, BlobQueue& queue) {
    {
      std::lock_guard lock(mu_);
      progress_.commits = n;
      report();
    }
    if (old_ids_.contains(c.id)) return;  // before --since: read only if wanted after all
    for (const BlobAt& b : c.changed) {
      if (queued_ids_.contains(b.blob)) continue;
      if (!exclusions_.Empty() && exclusions_.ExcludedWithFolders(b.path)) continue;
      enqueue(b.blob, queue);
    }
  }

  void enqueue(const std::string& id, BlobQueue& queue) {
    if (!queued_ids_.insert(id).second) return;
    queued_.push_back(id);
    queue.Add(id);
  }

  // One version read, scanned on the reader's thread: while one scans, the
  // others read on, and no text is handed between threads.
  void scanRead(size_t n, BlobState state, std::string& content, const std::string& reason) {
    ReadVersion got{n, state, false, {}, reason};
    if (state == BlobState::Read) {
      Results one;
      ScanText(scanner_, extra_, {}, content, one);
      got.scanned = one.files_scanned > 0;
      got.found = std::move(one.findings);
    }
    std::lock_guard lock(mu_);
    ++progress_.versions;
    progress_.bytes += static_cast<int64_t>(content.size());
    report();
    read_.push_back(std::move(got));
  }

  // The commits' topological order: parents first, ties by committer
  // date, then by id.
  void order() {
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
  }

  // With --since, the commits it reaches are known before the listing
  // starts: what they brought in is not read unless HEAD holds it.
  Status since() {
    if (options_.since.empty()) return {};
    auto commit = repo_->ResolveCommit(options_.since);
    if (!commit) return Wrap("--since " + Quote(options_.since), commit.error());
    SV_ASSIGN(std::vector<std::string> reached, repo_->Reachable(*commit));
    old_ids_.insert(reached.begin(), reached.end());
    return {};
  }

  void countCommits() {
    old_.assign(commits_.size(), false);
    int fresh = 0;
    for (size_t i = 0; i < commits_.size(); ++i) {
      old_[i] = old_ids_.contains(commits_[i].id);
      if (!old_[i]) ++fresh;
    }
    out_.counts.commits = options_.since.empty() ? static_cast<int>(order_.size()) : fresh;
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

  // HEAD's tree, and its .sorvaneignore, which with the working tree's and
  // the patterns makes the exclusions.
  Status readTip() {
    std::string tip_ignore, tree_ignore;
    if (repo_->Head()) {
      // A damaged tree at the tip is named; in_head then finds nothing.
      auto tree = repo_->Tree(*repo_->Head());
      if (tree) tip_files_ = std::move(*tree);
      else tip_damage_ = UnreadableRoot{"HEAD's tree", tree.error().Text()};
    }
    for (const BlobAt& f : tip_files_) {
      if (f.path != kIgnoreFile || f.size > (int64_t{1} << 20)) continue;
      SV_TRY(repo_->ReadBlobs({f.blob}, int64_t{1} << 20, 1,
                              [&](size_t, BlobState state, std::string& content, const std::string&) {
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
    return {};
  }

  // Which versions are excluded at their paths at origin, and which HEAD's
  // tree holds.
  void markHead() {
    for (Version& v : versions_) {
      if (v.report && !exclusions_.Empty() && exclusions_.ExcludedWithFolders(v.path)) {
        v.report = false;
        ++out_.results.excluded;
      }
    }
    for (BlobAt& f : tip_files_) {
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
  }

  // What reading gave, for the versions wanted: those reported or in
  // HEAD's tree. A damaged one is named in the order of the versions.
  void takeReads() {
    for (ReadVersion& got : read_) got.index = index_.at(queued_[got.index]);
    std::sort(read_.begin(), read_.end(),
              [](const ReadVersion& a, const ReadVersion& b) { return a.index < b.index; });
    for (ReadVersion& got : read_) {
      Version& v = versions_[got.index];
      if (!v.report && !v.head) continue;
      v.scanned = got.scanned;
      v.found = std::move(got.found);
      for (FileFinding& f : v.found) f.file = v.path;
      if (got.state == BlobState::Damaged) {
        out_.results.unreadable.push_back({"object " + v.id + " (" + v.path + ")", got.reason});
      } else if (got.state == BlobState::TooLarge && v.report) {
        ++out_.results.large_files;
      }
    }
    read_.clear();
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
  std::unordered_set<std::string> old_ids_;  // the commits reachable from --since
  std::vector<BlobAt> tip_files_;            // HEAD's tree
  std::optional<UnreadableRoot> tip_damage_;
  std::unordered_set<std::string> queued_ids_;  // the versions given to the readers
  std::vector<std::string> queued_;             // the same, in the queue's order
  std::mutex mu_;                               // guards progress_ and read_, which readers add to
  std::vector<ReadVersion> read_;               // what they gave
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
