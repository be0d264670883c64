// A git repository read as outside input. Every question goes to the `git`
// program, but for reading file versions, which libgit2 does in this
// process (platform/git_objects) where it can. git is started through
// platform/process with settings that keep it from running anything the
// repository names: no hooks, no fsmonitor, no pager, no external diff,
// textconv or filter drivers, no signature checks (gpg.program), no fetch
// of missing objects (any transport), and none of the caller's GIT_
// variables (GIT_DIR, GIT_EXTERNAL_DIFF, ...).
// Objects are read by id, and paths from git are only ever data: none is
// opened.
//
// Threads: a GitRepo is only read once opened; its calls may run from
// several threads at once, each starting git processes of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/blob_queue.hpp"
#include "util/error.hpp"

namespace sv::scan {

// A regular file's content (mode 100644 or 100755) at a path of a tree.
struct BlobAt {
  std::string blob;  // object id, hex
  std::string path;  // from the tree's top, as git holds it
  int64_t size = -1;  // when git said, else -1
};

// One commit of the walk, with the regular files whose content it changed
// or added against its first parent (every file, for a root commit).
struct CommitRecord {
  std::string id;
  std::vector<std::string> parents;
  int64_t committer_time = 0;  // seconds since the epoch
  std::string author;          // the author's name as recorded
  std::string author_date;     // RFC 3339, in the author's own offset
  std::vector<BlobAt> changed;
};

// What reading a blob gave.
enum class BlobState {
  Read,     // content holds it
  TooLarge, // larger than the limit; not read into memory
  Damaged,  // missing or unreadable; reason says what git said
};

class GitRepo {
 public:
  // How file versions are read: in this process through libgit2 (with
  // git for what libgit2 cannot read, and for all when libgit2 cannot be
  // loaded), or only through `git cat-file`.
  enum class Reader { Library, Git };

  // Opens the repository at where (a working tree, any folder in one, or a
  // bare repository; empty for the working directory's). Fails when git
  // cannot be found or run, or when where is not in a repository, with
  // git's own message ("fatal: not a git repository ...").
  static Result<GitRepo> Open(const std::string& where, Reader reader = Reader::Library);

  bool Bare() const { return bare_; }
  bool Shallow() const { return shallow_; }
  // The working tree's top, absolute; empty for a bare repository and
  // when the repository puts its working tree outside where was asked
  // (core.worktree), which is then not read.
  const std::string& Top() const { return top_; }
  bool WorktreeElsewhere() const { return worktree_elsewhere_; }
  // The commit HEAD names; nullopt when it names none yet.
  const std::optional<std::string>& Head() const { return head_; }

  // The commit that rev names (a branch, a tag, an id ...). Fails with
  // "not a commit" when it names none; rev is never taken as an option.
  Result<std::string> ResolveCommit(const std::string& rev) const;
  // The ids of every commit reachable from commit, itself included.
  Result<std::vector<std::string>> Reachable(const std::string& commit) const;

  // Every commit reachable from any ref (branches, tags, remote-tracking
  // refs, the stash, HEAD), in no particular order, with what each
  // changed. When git stops part way (a damaged object), the commits read
  // until then are kept and damage holds git's message; fails only when
  // nothing could be read. on_commit is called once per commit as soon as
  // git has listed it, with the number listed so far, on the calling
  // thread: what it changed can be read while git lists the rest.
  using CommitSink = std::function<void(const CommitRecord& commit, size_t listed)>;
  Result<std::vector<CommitRecord>> Commits(std::string& damage, const CommitSink& on_commit = {}) const;

  // The regular files of commit's tree, with their sizes, in git's order.
  Result<std::vector<BlobAt>> Tree(const std::string& commit) const;

  // Reads each blob the queue is given once, as it is given, and hands it
  // to got with its index in the queue: content when read, else empty.
  // Each lane of the queue is read in order on a thread of its own, with
  // libgit2 or through a `git cat-file --batch` of its own (started again
  // past an object that stops it), as Reader says: got is called from
  // those threads, several at once, never twice for one index. content is the reader's buffer, which got
  // may change or take. Blobs larger than max_bytes are not held in
  // memory. Returns once the queue is closed and all it was given is
  // read; fails when git cannot be run or its answer cannot be read.
  using BlobSink =
      std::function<void(size_t index, BlobState state, std::string& content, const std::string& reason)>;
  Status ReadBlobs(BlobQueue& queue, int64_t max_bytes, const BlobSink& got) const;
  // The same for the blobs of ids (index: the place in ids), by up to
  // readers gits.
  Status ReadBlobs(const std::vector<std::string>& ids, int64_t max_bytes, unsigned readers,
                   const BlobSink& got) const;

 private:
  // The command line and environment of a git process for this
  // repository: the safe settings, then args.
  std::vector<std::string> argv(std::vector<std::string> args) const;
  Result<std::string> run(std::vector<std::string> args) const;
  Status readLane(BlobQueue& queue, unsigned lane, int64_t max_bytes, const BlobSink& got) const;
  Status readLaneWithGit(BlobQueue& queue, unsigned lane, int64_t max_bytes, const BlobSink& got) const;

  std::string git_;   // the program
  std::string dir_;   // what git is started in (-C): the top or the git directory
  std::vector<std::string> env_;
  bool bare_ = false, shallow_ = false, worktree_elsewhere_ = false;
  std::string top_;
  std::string objects_dir_;
  Reader reader_ = Reader::Library;
  std::optional<std::string> head_;
};

// Splits the NUL-separated output of the commit listing (see
// GitRepo::Commits) into records, in pieces as they come: a piece may end
// anywhere, inside a field too. A commit is handed on once the next one
// begins or the listing ends. Exposed for tests.
class CommitLogParser {
 public:
  // Adds to done the commits that piece completes.
  void Feed(std::string_view piece, std::vector<CommitRecord>& done);
  // The listing ended: adds the last commit, unless its head was cut
  // short (a change cut short is dropped from it).
  void Finish(std::vector<CommitRecord>& done);

 private:
  enum class Want { Any, Author, Date, Path };
  void token(std::string_view token, std::vector<CommitRecord>& done);
  void emit(std::vector<CommitRecord>& done);

  std::string partial_;  // a field whose NUL has not come yet
  Want want_ = Want::Any;
  std::optional<CommitRecord> current_;
  std::optional<std::string> pending_;  // a change's blob, waiting for its path
  bool stopped_ = false;                // what followed was not a listing
};

// The whole listing at once.
std::vector<CommitRecord> ParseCommitLog(std::string_view out);

}  // namespace sv::scan
