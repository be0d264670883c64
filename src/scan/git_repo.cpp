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
#include "platform/process.hpp"
#include "util/encoding.hpp"
#include "util/text.hpp"

namespace sv::scan {
namespace {

// Settings given on git's command line, which outrank every file of
// configuration, the repository's own .git/config included. Each turns off
// a way for a repository to have git run a program of its choosing, or to
// change what a read-only command reads or writes.
const std::vector<std::string> kSafeConfig = {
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
  for (const std::string& c : kSafeConfig) {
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

Result<GitRepo> GitRepo::Open(const std::string& where) {
  GitRepo repo;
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
  SV_ASSIGN(std::string facts,
            repo.run({"rev-parse", "--is-bare-repository", "--is-shallow-repository", "--absolute-git-dir"}));
  const std::vector<std::string_view> lines = words(facts, '\n');
  if (lines.size() < 3) return Fail("git rev-parse: unexpected answer");
  repo.bare_ = lines[0] == "true";
  repo.shallow_ = lines[1] == "true";
  const std::string git_dir(lines[2]);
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

std::vector<CommitRecord> ParseCommitLog(std::string_view out) {
  // Tokens between NULs: "commit ID TIME PARENTS...", then the author's
  // name and date; each change is ":MODE MODE OID OID STATUS" and its path.
  std::vector<CommitRecord> commits;
  size_t pos = 0;
  auto next = [&](std::string_view& token) {
    if (pos >= out.size()) return false;
    size_t end = out.find('\0', pos);
    if (end == std::string_view::npos) end = out.size();
    token = out.substr(pos, end - pos);
    pos = end + 1;
    return true;
  };
  std::string_view token;
  while (next(token)) {
    while (token.starts_with('\n')) token.remove_prefix(1);
    if (token.starts_with("commit ")) {
      CommitRecord c;
      const std::vector<std::string_view> head = words(token.substr(7), ' ');
      std::string_view author, date;
      if (head.size() < 2 || !next(author) || !next(date)) break;  // cut short
      c.id = std::string(head[0]);
      c.committer_time = toInt(head[1]);
      for (size_t k = 2; k < head.size(); ++k) c.parents.emplace_back(head[k]);
      c.author = std::string(author);
      c.author_date = std::string(date);
      if (!isObjectId(c.id)) continue;
      commits.push_back(std::move(c));
    } else if (token.starts_with(':')) {
      std::string_view path;
      if (!next(path)) break;
      // ":OLDMODE NEWMODE OLDID NEWID STATUS"
      const std::vector<std::string_view> f = words(token.substr(1), ' ');
      if (commits.empty() || f.size() < 5 || !isRegularMode(f[1]) || !isObjectId(f[3])) continue;
      commits.back().changed.push_back({std::string(f[3]), std::string(path)});
    }
  }
  return commits;
}

Result<std::vector<CommitRecord>> GitRepo::Commits(std::string& damage,
                                                   const std::function<void(size_t)>& on_commit) const {
  platform::RunOptions options;
  options.input = "";
  options.stderr_to = platform::Output::Capture;
  options.env = env_;
  // Each commit against its first parent, so that a merge lists what its
  // resolution holds that the first side did not; renames stay apart, so a
  // moved file's content is listed at its new path.
  SV_ASSIGN(platform::RunResult r,
            platform::RunCaptured(git_,
                                  argv({"log", "--all", "--no-color", "--no-ext-diff", "--no-textconv",
                                        "--no-relative", "--no-mailmap", "--raw", "-r", "--no-renames",
                                        "--no-abbrev", "--diff-merges=first-parent", "--root", "-z",
                                        "--format=%x00commit %H %ct %P%x00%an%x00%aI%x00"}),
                                  options));
  std::vector<CommitRecord> commits = ParseCommitLog(r.out);
  if (on_commit) on_commit(commits.size());
  if (!r.Succeeded()) {
    // A repository whose refs name no commit at all lists nothing, and
    // says so in its own way; that is an empty history.
    if (commits.empty() && r.out.empty() && r.err.find("does not have any commits") != std::string::npos) {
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

  // The next size bytes, into out when given, else dropped. False when the
  // output ended first.
  Result<bool> Bytes(int64_t size, std::string* out) {
    if (out != nullptr) out->resize(static_cast<size_t>(size));
    size_t done = 0;
    const size_t want = static_cast<size_t>(size);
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

Status GitRepo::readRange(const std::vector<std::string>& ids, size_t begin, size_t end, int64_t max_bytes,
                          const BlobSink& got) const {
  size_t next = begin;  // the first id not yet answered
  while (next < end) {
    const size_t started_at = next;
    SV_ASSIGN(std::unique_ptr<platform::ChildStream> child,
              platform::ChildStream::Start(git_, argv({"cat-file", "--batch", "--buffer"}), env_));
    // The ids are fed from a thread of their own, so that git, which
    // answers as it reads, never waits on a full pipe that this thread
    // is not reading; its answers are buffered (--buffer), written in
    // long runs rather than one flush per object.
    const size_t first = next;
    std::thread feeder([&child, &ids, first, end] {
      std::string chunk;
      for (size_t k = first; k < end; ++k) {
        chunk += ids[k];
        chunk += '\n';
        if (chunk.size() >= 64 * 1024 || k + 1 == end) {
          if (!child->Write(chunk)) break;  // git stopped reading; its answer says why
          chunk.clear();
        }
      }
      // The end of input makes git write out what it holds. Nothing else
      // touches the input before this thread is joined.
      child->CloseInput();
    });
    BatchReader reader(*child);
    Status failed;
    try {
      while (next < end) {
        auto line = reader.Line();
        if (!line) {
          failed = std::unexpected(line.error());
          break;
        }
        if (!*line) break;  // git ended early
        const std::string& header = **line;
        if (!header.starts_with(ids[next])) {
          failed = Fail("git cat-file: unexpected answer");
          break;
        }
        if (header.ends_with(" missing") || header.ends_with(" ambiguous")) {
          got(next++, BlobState::Damaged, {}, "missing or unreadable");
          continue;
        }
        size_t space = header.rfind(' ');
        int64_t size = space == std::string::npos ? -1 : toInt(std::string_view(header).substr(space + 1));
        if (size < 0 || header.find(" blob ") == std::string::npos) {
          failed = Fail("git cat-file: unexpected answer");
          break;
        }
        std::string content;
        const bool keep = size <= max_bytes;
        auto whole = reader.Bytes(size + 1, keep ? &content : nullptr);  // the content and its line feed
        if (!whole) {
          failed = std::unexpected(whole.error());
          break;
        }
        if (!*whole) break;
        if (keep) {
          content.pop_back();
          got(next++, BlobState::Read, std::move(content), {});
        } else {
          got(next++, BlobState::TooLarge, {}, {});
        }
      }
    } catch (...) {
      child->Kill();  // so that the feeder's writes fail and it returns
      feeder.join();
      throw;
    }
    // Every answer read means every id was written; a git that ended early
    // closed its input. Only a git that answers nonsense is still running.
    if (!failed) child->Kill();
    feeder.join();
    platform::RunResult ended = child->Wait();
    if (!failed) return std::unexpected(failed.error());
    if (next < end) {
      // git stopped at this object (a damaged pack entry, a corrupt loose
      // object): it is named, and the rest is asked of a new git.
      std::string reason = ended.Succeeded() ? "git cat-file ended early" : gitFailure(ended).Text();
      // A git that ends before its first answer without naming the object
      // it was asked for cannot read the repository at all: starting one
      // per object would not help.
      if (next == started_at && ended.err.find(ids[next]) == std::string::npos) {
        return Fail("git cat-file: " + reason);
      }
      got(next++, BlobState::Damaged, {}, reason);
    }
  }
  return {};
}

Status GitRepo::ReadBlobs(const std::vector<std::string>& ids, int64_t max_bytes, unsigned readers,
                          const BlobSink& got) const {
  // Fewer than this many per reader are not worth a process of their own.
  constexpr size_t kMinPerReader = 256;
  readers = static_cast<unsigned>(std::clamp<size_t>(ids.size() / kMinPerReader, 1, std::max(readers, 1u)));
  if (readers == 1) return readRange(ids, 0, ids.size(), max_bytes, got);
  // Each reader takes one run of ids in their order, so that the versions
  // of one file, which git stores as deltas of each other, mostly stay
  // with one git and its cache of delta bases.
  std::vector<Status> done(readers);
  std::vector<std::exception_ptr> thrown(readers);
  std::vector<std::thread> threads;
  for (unsigned r = 0; r < readers; ++r) {
    const size_t begin = ids.size() * r / readers, end = ids.size() * (r + 1) / readers;
    auto read = [&, r, begin, end] {
      try {
        done[r] = readRange(ids, begin, end, max_bytes, got);
      } catch (...) {
        thrown[r] = std::current_exception();
      }
    };
    try {
      threads.emplace_back(read);
    } catch (const std::system_error&) {
      read();  // no thread to be had: this one reads the run itself
    }
  }
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
  for (Status& s : done) SV_TRY(s);
  return {};
}

}  // namespace sv::scan
