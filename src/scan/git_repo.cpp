#include "scan/git_repo.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/child_stream.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/git_objects.hpp"
#include "platform/process.hpp"
#include "util/encoding.hpp"
#include "util/text.hpp"

namespace sv::scan {
namespace {

// Settings given on git's command line, which outrank every file of
// configuration, the repository's own .git/config included. Each turns off
// a way for a repository to have git run a program of its choosing, or to
// change what a read-only command reads or writes. A plain array, so no
// other command builds it at start.
constexpr const char* kSafeConfig[] = {
    "core.fsmonitor=false",          // a program run to list changed files
    "core.hooksPath=/dev/null",      // hooks
    "core.pager=cat",                // a pager
    "log.showSignature=false",       // gpg.program, run to check signatures
    "gpg.program=false",
    "diff.external=",                // an external diff program
    "protocol.allow=never",          // fetching a missing object runs transports (core.sshCommand)
    "core.sshCommand=false",
    "i18n.logOutputEncoding=UTF-8",  // names as recorded, not re-encoded
    "core.quotePath=false",
};

// The caller's own GIT_ variables would point git elsewhere (GIT_DIR,
// GIT_WORK_TREE) or run programs (GIT_EXTERNAL_DIFF, GIT_SSH); they all go,
// and these come in their place.
std::vector<std::string> safeEnvironment() {
  std::vector<std::string> env;
  for (std::string& e : platform::CurrentEnvironment()) {
    if (e.starts_with("GIT_") || e.starts_with("PAGER=") || e.starts_with("LC_ALL=")) continue;
    env.push_back(std::move(e));
  }
  for (const char* e : {"GIT_CONFIG_NOSYSTEM=1", "GIT_PAGER=cat", "PAGER=cat", "GIT_TERMINAL_PROMPT=0",
                        "GIT_OPTIONAL_LOCKS=0", "GIT_NO_REPLACE_OBJECTS=1", "GIT_PROTOCOL_FROM_USER=0",
                        "GIT_NO_LAZY_FETCH=1", "LC_ALL=C"}) {
    env.emplace_back(e);
  }
  return env;
}

std::string firstLine(const std::string& text) {
  return TrimSpace(std::string_view(text).substr(0, text.find('\n')));
}

// A failed git run in git's words ("fatal: not a git repository ..."):
// its "fatal:" line, which says what stopped it, else its first line.
Error gitFailure(const platform::RunResult& run) {
  std::string said = firstLine(run.err);
  for (size_t at = 0; at < run.err.size();) {
    size_t end = run.err.find('\n', at);
    if (end == std::string::npos) end = run.err.size();
    if (run.err.compare(at, 7, "fatal: ") == 0) {
      said = TrimSpace(std::string_view(run.err).substr(at, end - at));
      break;
    }
    at = end + 1;
  }
  return Error(said.empty() ? "git: " + run.ExitText() : TerminalSafe(said, ShowControls::Escaped));
}

std::string chomp(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The non-empty pieces of text between separators: git's fields and lines.
std::vector<std::string_view> words(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  for (size_t s = 0; s < text.size();) {
    size_t e = text.find(sep, s);
    if (e == std::string_view::npos) e = text.size();
    if (e > s) out.push_back(text.substr(s, e - s));
    s = e + 1;
  }
  return out;
}

bool isRegularMode(std::string_view mode) { return mode == "100644" || mode == "100755"; }

bool isObjectId(std::string_view id) {
  return (id.size() == 40 || id.size() == 64) && id.find_first_not_of(kHexDigits) == std::string_view::npos;
}

int64_t toInt(std::string_view text) {
  int64_t v = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() ? v : -1;
}

// Whether path is dir or lies below it (both absolute and clean).
bool within(const std::string& path, const std::string& dir) {
  return path == dir || dir == "/" || path.starts_with(dir + "/");
}

}  // namespace

std::vector<std::string> GitRepo::argv(std::vector<std::string> args) const {
  std::vector<std::string> out = {"git", "--no-pager", "-C", dir_};
  for (const char* c : kSafeConfig) {
    out.push_back("-c");
    out.push_back(c);
  }
  out.insert(out.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return out;
}

Result<std::string> GitRepo::run(std::vector<std::string> args) const {
  platform::RunOptions options;
  options.input = "";  // git never waits on the terminal
  options.stderr_to = platform::Output::Capture;
  options.env = env_;
  SV_ASSIGN(platform::RunResult r, platform::RunCaptured(git_, argv(std::move(args)), options));
  if (!r.Succeeded()) return std::unexpected(gitFailure(r));
  return std::move(r.out);
}

Result<GitRepo> GitRepo::Open(const std::string& where, Reader reader) {
  GitRepo repo;
  repo.reader_ = reader;
  auto program = platform::LookPath("git");
  if (!program) return Fail("git not found on PATH");
  repo.git_ = *program;
  repo.env_ = safeEnvironment();
  std::string place = where;
  if (place.empty()) {
    SV_ASSIGN(place, platform::WorkingDir());
  }
  auto info = platform::Stat(place);
  if (!info) return Wrap(TerminalSafe(place, ShowControls::Escaped), info.error());
  if (!info->is_dir) return Fail(TerminalSafe(place, ShowControls::Escaped) + ": not a directory");
  repo.dir_ = place;
  SV_ASSIGN(std::string facts, repo.run({"rev-parse", "--is-bare-repository", "--is-shallow-repository",
                                         "--absolute-git-dir", "--path-format=absolute",
                                         "--git-path", "objects"}));
  const std::vector<std::string_view> lines = words(facts, '\n');
  if (lines.size() < 4) return Fail("git rev-parse: unexpected answer");
  repo.bare_ = lines[0] == "true";
  repo.shallow_ = lines[1] == "true";
  const std::string git_dir(lines[2]);
  // The object folder, where a linked working tree's repository keeps it
  // (its common folder).
  repo.objects_dir_ = std::string(lines[3]);
  if (!repo.bare_) {
    auto top = repo.run({"rev-parse", "--show-toplevel"});
    // Asked from inside a .git folder, there is no working tree to read.
    if (top) repo.top_ = chomp(*top);
    if (!top) repo.bare_ = true;
  }
  if (!repo.top_.empty()) {
    // A repository may name its working tree anywhere (core.worktree); the
    // scan reads only a tree that holds the folder it was pointed at.
    std::string asked = place;
    if (auto resolved = platform::EvalSymlinks(place); resolved) asked = *resolved;
    if (!asked.starts_with("/")) {
      SV_ASSIGN(std::string cwd, platform::WorkingDir());
      asked = asked == "." ? cwd : platform::Join(cwd, asked);
    }
    std::string top = repo.top_;
    if (auto resolved = platform::EvalSymlinks(top); resolved) top = *resolved;
    if (!within(asked, top)) {
      repo.top_.clear();
      repo.worktree_elsewhere_ = true;
    }
  }
  // Every later call runs in the git folder itself: no working tree is
  // needed to read objects.
  repo.dir_ = git_dir;
  auto head = repo.run({"rev-parse", "--verify", "--quiet", "HEAD^{commit}"});
  if (head && isObjectId(chomp(*head))) repo.head_ = chomp(*head);
  return repo;
}

Result<std::string> GitRepo::ResolveCommit(const std::string& rev) const {
  auto id = run({"rev-parse", "--verify", "--quiet", "--end-of-options", rev + "^{commit}"});
  if (!id || !isObjectId(chomp(*id))) return Fail("not a commit");
  return chomp(*id);
}

Result<std::vector<std::string>> GitRepo::Reachable(const std::string& commit) const {
  SV_ASSIGN(std::string out, run({"rev-list", "--end-of-options", commit}));
  std::vector<std::string> ids;
  for (std::string_view id : words(out, '\n')) ids.emplace_back(id);
  return ids;
}

void CommitLogParser::Feed(std::string_view piece, std::vector<CommitRecord>& done) {
  while (!piece.empty()) {
    const size_t nul = piece.find('\0');
    if (nul == std::string_view::npos) {
      partial_.append(piece);
      return;
    }
    if (partial_.empty()) {
      token(piece.substr(0, nul), done);
    } else {
      partial_.append(piece.substr(0, nul));
      const std::string whole = std::move(partial_);
      partial_.clear();
      token(whole, done);
    }
    piece.remove_prefix(nul + 1);
  }
}

void CommitLogParser::Finish(std::vector<CommitRecord>& done) {
  // A last token without its NUL is whole only at the end of the listing.
  if (!partial_.empty()) {
    const std::string whole = std::move(partial_);
    partial_.clear();
    token(whole, done);
  }
  // A commit whose head was cut short is dropped, and so is a change
  // without its path.
  if (want_ == Want::Any) emit(done);
  current_.reset();
  want_ = Want::Any;
  stopped_ = true;
}

void CommitLogParser::emit(std::vector<CommitRecord>& done) {
  if (current_ && isObjectId(current_->id)) done.push_back(std::move(*current_));
  current_.reset();
}

void CommitLogParser::token(std::string_view token, std::vector<CommitRecord>& done) {
  // Tokens between NULs: "commit ID TIME PARENTS...", then the author's
  // name and date; each change is ":MODE MODE OID OID STATUS" and its path.
  if (stopped_) return;
  switch (want_) {
    case Want::Author:
      current_->author = std::string(token);
      want_ = Want::Date;
      return;
    case Want::Date:
      current_->author_date = std::string(token);
      want_ = Want::Any;
      return;
    case Want::Path:
      if (pending_) current_->changed.push_back({std::move(*pending_), std::string(token)});
      pending_.reset();
      want_ = Want::Any;
      return;
    case Want::Any:
      break;
  }
  while (token.starts_with('\n')) token.remove_prefix(1);
  if (token.starts_with("commit ")) {
    const std::vector<std::string_view> head = words(token.substr(7), ' ');
    emit(done);
    if (head.size() < 2) {
      stopped_ = true;  // not git's listing any more
      return;
    }
    current_.emplace();
    current_->id = std::string(head[0]);
    current_->committer_time = toInt(head[1]);
    for (size_t k = 2; k < head.size(); ++k) current_->parents.emplace_back(head[k]);
    want_ = Want::Author;
  } else if (token.starts_with(':')) {
    // ":OLDMODE NEWMODE OLDID NEWID STATUS"
    const std::vector<std::string_view> f = words(token.substr(1), ' ');
    if (current_ && f.size() >= 5 && isRegularMode(f[1]) && isObjectId(f[3])) pending_ = std::string(f[3]);
    want_ = Want::Path;
  }
}

std::vector<CommitRecord> ParseCommitLog(std::string_view out) {
  CommitLogParser parser;
  std::vector<CommitRecord> commits;
  parser.Feed(out, commits);
  parser.Finish(commits);
  return commits;
}

Result<std::vector<CommitRecord>> GitRepo::Commits(std::string& damage, const CommitSink& on_commit) const {
  // Each commit against its first parent, so that a merge lists what its
  // resolution holds that the first side did not; renames stay apart, so a
  // moved file's content is listed at its new path.
  SV_ASSIGN(std::unique_ptr<platform::ChildStream> child,
            platform::ChildStream::Start(
                git_,
                argv({"log", "--all", "--no-color", "--no-ext-diff", "--no-textconv", "--no-relative", "--no-mailmap",
                      "--raw", "-r", "--no-renames", "--no-abbrev", "--diff-merges=first-parent", "--root", "-z",
                      "--format=%x00commit %H %ct %P%x00%an%x00%aI%x00"}),
                env_));
  child->CloseInput();  // git never waits on the terminal
  // Read as git writes, so that each commit is handed on while git is
  // still at work on the older ones.
  CommitLogParser parser;
  std::vector<CommitRecord> commits;
  std::vector<char> buf(1 << 20);
  size_t handed = 0, total = 0;
  auto hand = [&] {
    for (; handed < commits.size(); ++handed) {
      if (on_commit) on_commit(commits[handed], handed + 1);
    }
  };
  Status read_failed;
  for (;;) {
    auto n = child->Read(buf.data(), buf.size());
    if (!n) {
      read_failed = std::unexpected(n.error());
      break;
    }
    if (*n == 0) break;
    total += *n;
    parser.Feed(std::string_view(buf.data(), *n), commits);
    hand();
  }
  parser.Finish(commits);
  hand();
  if (!read_failed) child->Kill();
  platform::RunResult r = child->Wait();
  if (!read_failed) return Wrap("git log", read_failed.error());
  if (!r.Succeeded()) {
    // A repository whose refs name no commit at all lists nothing, and
    // says so in its own way; that is an empty history.
    if (commits.empty() && total == 0 && r.err.find("does not have any commits") != std::string::npos) {
      return commits;
    }
    if (commits.empty()) return std::unexpected(gitFailure(r));
    damage = gitFailure(r).Text();
  }
  return commits;
}

Result<std::vector<BlobAt>> GitRepo::Tree(const std::string& commit) const {
  SV_ASSIGN(std::string out, run({"ls-tree", "-r", "-z", "-l", "--full-tree", "--end-of-options", commit}));
  // "MODE TYPE ID SIZE\tPATH\0"
  std::vector<BlobAt> files;
  for (size_t pos = 0; pos < out.size();) {
    size_t end = out.find('\0', pos);
    if (end == std::string::npos) end = out.size();
    std::string_view entry(out.data() + pos, end - pos);
    pos = end + 1;
    size_t tab = entry.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view meta = entry.substr(0, tab);
    const std::vector<std::string_view> f = words(meta, ' ');
    if (f.size() < 4 || !isRegularMode(f[0]) || f[1] != "blob" || !isObjectId(f[2])) continue;
    files.push_back({std::string(f[2]), std::string(entry.substr(tab + 1)), toInt(f[3])});
  }
  return files;
}

namespace {

// The answers of one `git cat-file --batch`, read through a buffer:
// "ID blob SIZE\n" and the content and "\n", or "ID missing\n".
class BatchReader {
 public:
  explicit BatchReader(platform::ChildStream& child) : child_(child), buf_(1 << 20) {}

  // One header line without its line feed; nullopt at the end of output.
  Result<std::optional<std::string>> Line() {
    std::string line;
    for (;;) {
      const char* start = buf_.data() + at_;
      const char* nl = static_cast<const char*>(std::memchr(start, '\n', have_ - at_));
      if (nl != nullptr) {
        line.append(start, nl);
        at_ = static_cast<size_t>(nl - buf_.data()) + 1;
        return std::optional<std::string>(std::move(line));
      }
      line.append(start, have_ - at_);
      at_ = have_ = 0;
      SV_ASSIGN(size_t n, child_.Read(buf_.data(), buf_.size()));
      if (n == 0) return std::optional<std::string>();
      have_ = n;
    }
  }

  // The next size bytes, into out when given (which keeps its storage
  // from one version to the next), else dropped. False when the output
  // ended first.
  Result<bool> Bytes(int64_t size, std::string* out) {
    const size_t want = static_cast<size_t>(size);
    if (out != nullptr) out->resize(want);
    size_t done = 0;
    while (done < want) {
      if (at_ == have_) {
        // A large rest goes straight into the content, with no copy.
        if (out != nullptr && want - done >= buf_.size()) {
          SV_ASSIGN(size_t n, child_.Read(out->data() + done, want - done));
          if (n == 0) return false;
          done += n;
          continue;
        }
        at_ = 0;
        SV_ASSIGN(have_, child_.Read(buf_.data(), buf_.size()));
        if (have_ == 0) return false;
      }
      size_t take = std::min(have_ - at_, want - done);
      if (out != nullptr) std::memcpy(out->data() + done, buf_.data() + at_, take);
      at_ += take;
      done += take;
    }
    return true;
  }

 private:
  platform::ChildStream& child_;
  std::vector<char> buf_;
  size_t at_ = 0, have_ = 0;
};

}  // namespace

Status GitRepo::readLane(BlobQueue& queue, unsigned lane, int64_t max_bytes, const BlobSink& got) const {
  // In this process when libgit2 is there: no pipe to copy each version
  // through, and no git to start.
  auto objects = reader_ == Reader::Library && !objects_dir_.empty() ? platform::GitObjects::Open(objects_dir_)
                                                                      : Fail("reading objects through git");
  if (!objects) return readLaneWithGit(queue, lane, max_bytes, got);
  std::string content;  // one buffer for every version this lane reads
  std::vector<std::string> unread;
  std::vector<size_t> unread_index;
  // libgit2 keeps no delta base over 1 MiB in its cache, so each version
  // of a large file stored as a chain of deltas would be rebuilt from the
  // chain's start; git's cache keeps them. Large versions go to git.
  constexpr int64_t kLargeVersion = 256 * 1024;
  for (size_t next = 0;;) {
    std::vector<BlobQueue::Entry> batch = queue.Take(lane, next);
    if (batch.empty()) break;
    next += batch.size();
    for (BlobQueue::Entry& e : batch) {
      auto size = (*objects)->ReadBlob(e.id, std::min(max_bytes, kLargeVersion - 1), content);
      if (size && *size > max_bytes) {
        content.clear();
        got(e.index, BlobState::TooLarge, content, {});
      } else if (size && *size < kLargeVersion) {
        got(e.index, BlobState::Read, content, {});
      } else {
        unread.push_back(std::move(e.id));
        unread_index.push_back(e.index);
      }
    }
  }
  if (unread.empty()) return {};
  // What libgit2 cannot read is asked of git too, whose answer stands: in
  // its words, a damaged object is named as git names it.
  GitRepo through_git = *this;
  through_git.reader_ = Reader::Git;
  return through_git.ReadBlobs(unread, max_bytes, 1,
                               [&](size_t k, BlobState state, std::string& text, const std::string& reason) {
                                 got(unread_index[k], state, text, reason);
                               });
}

Status GitRepo::readLaneWithGit(BlobQueue& queue, unsigned lane, int64_t max_bytes, const BlobSink& got) const {
  size_t next = 0;      // the lane's first id not yet answered
  std::string content;  // one buffer for every version this lane reads
  for (;;) {
    // No git is started for a lane that has nothing (left) to read.
    std::vector<BlobQueue::Entry> first = queue.Take(lane, next);
    if (first.empty()) return {};
    const size_t started_at = next;
    SV_ASSIGN(std::unique_ptr<platform::ChildStream> child,
              platform::ChildStream::Start(git_, argv({"cat-file", "--batch", "--buffer"}), env_));
    // The ids are fed from a thread of their own as the queue is dealt
    // them, so that git, which answers as it reads, never waits on a full
    // pipe that this thread is not reading; its answers are buffered
    // (--buffer), written in long runs rather than one flush per object.
    size_t taken = next;  // the lane's ids handed to the feeder; read after it is joined
    bool ended_input = false;
    std::thread feeder([&child, &queue, &taken, &ended_input, lane, batch = std::move(first)]() mutable {
      std::string chunk;
      for (;;) {
        taken += batch.size();
        for (size_t k = 0; k < batch.size(); ++k) {
          chunk += batch[k].id;
          chunk += '\n';
          if (chunk.size() >= 64 * 1024 || k + 1 == batch.size()) {
            if (!child->Write(chunk)) {
              child->CloseInput();  // git stopped reading; its answer says why
              return;
            }
            chunk.clear();
          }
        }
        batch = queue.Take(lane, taken);
        if (batch.empty()) break;
      }
      // The end of input makes git write out what it holds. Nothing else
      // touches the input before this thread is joined.
      ended_input = true;
      child->CloseInput();
    });
    BatchReader reader(*child);
    Status failed;
    try {
      for (;;) {
        auto line = reader.Line();
        if (!line) {
          failed = std::unexpected(line.error());
          break;
        }
        if (!*line) break;  // git's output ended
        const std::string& header = **line;
        std::optional<BlobQueue::Entry> asked = queue.At(lane, next);
        if (!asked || !header.starts_with(asked->id)) {
          failed = Fail("git cat-file: unexpected answer");
          break;
        }
        if (header.ends_with(" missing") || header.ends_with(" ambiguous")) {
          content.clear();
          got(asked->index, BlobState::Damaged, content, "missing or unreadable");
          ++next;
          continue;
        }
        size_t space = header.rfind(' ');
        int64_t size = space == std::string::npos ? -1 : toInt(std::string_view(header).substr(space + 1));
        if (size < 0 || header.find(" blob ") == std::string::npos) {
          failed = Fail("git cat-file: unexpected answer");
          break;
        }
        const bool keep = size <= max_bytes;
        auto whole = reader.Bytes(size, keep ? &content : nullptr);
        if (whole && *whole) whole = reader.Bytes(1, nullptr);  // the line feed after it
        if (!whole) {
          failed = std::unexpected(whole.error());
          break;
        }
        if (!*whole) break;
        if (!keep) content.clear();
        got(asked->index, keep ? BlobState::Read : BlobState::TooLarge, content, {});
        ++next;
      }
    } catch (...) {
      child->Kill();  // so that the feeder's writes fail and it returns
      feeder.join();
      throw;
    }
    // Only a git that answers nonsense may still be running.
    if (!failed) child->Kill();
    feeder.join();
    platform::RunResult ended = child->Wait();
    if (!failed) return std::unexpected(failed.error());
    if (next == taken && ended_input) continue;  // all answered: whatever the queue still gets is read next
    const std::string reason = ended.Succeeded() ? "git cat-file ended early" : gitFailure(ended).Text();
    if (next == taken) {
      // Every id given was answered, yet git ended before its input did.
      if (next == started_at) return Fail("git cat-file: " + reason);
      continue;
    }
    // git stopped at this object (a damaged pack entry, a corrupt loose
    // object): it is named, and the rest is asked of a new git.
    const BlobQueue::Entry stopped = *queue.At(lane, next);  // handed to the feeder: next < taken
    // A git that ends before its first answer without naming the object
    // it was asked for cannot read the repository at all: starting one
    // per object would not help.
    if (next == started_at && ended.err.find(stopped.id) == std::string::npos) {
      return Fail("git cat-file: " + reason);
    }
    content.clear();
    got(stopped.index, BlobState::Damaged, content, reason);
    ++next;
  }
}

Status GitRepo::ReadBlobs(BlobQueue& queue, int64_t max_bytes, const BlobSink& got) const {
  // A reader per lane, started as the queue opens it. Each lane's ids are
  // runs of the order they came in, so that the versions of one file,
  // which git stores as deltas of each other, often stay with one git and
  // its cache of delta bases.
  std::vector<Status> done(queue.MaxLanes());
  std::vector<std::exception_ptr> thrown(queue.MaxLanes());
  std::vector<std::thread> threads;
  threads.reserve(queue.MaxLanes());
  for (unsigned started = 0;;) {
    const unsigned open = queue.WaitLanes(started);
    if (open == started) break;
    for (; started < open; ++started) {
      auto read = [&, lane = started] {
        try {
          done[lane] = readLane(queue, lane, max_bytes, got);
        } catch (...) {
          thrown[lane] = std::current_exception();
        }
      };
      try {
        threads.emplace_back(read);
      } catch (const std::system_error&) {
        read();  // no thread to be had: this one reads the lane itself
      }
    }
  }
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
  for (Status& s : done) SV_TRY(s);
  return {};
}

Status GitRepo::ReadBlobs(const std::vector<std::string>& ids, int64_t max_bytes, unsigned readers,
                          const BlobSink& got) const {
  BlobQueue queue(readers);
  for (const std::string& id : ids) queue.Add(id);
  queue.Close();
  return ReadBlobs(queue, max_bytes, got);
}

}  // namespace sv::scan
