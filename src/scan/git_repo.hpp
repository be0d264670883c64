// A git repository read as outside input. Every question goes to the `git`
// program, started through platform/process with settings that keep it
// from running anything the repository names: no hooks, no fsmonitor, no
// pager, no external diff, textconv or filter drivers, no signature
// checks (gpg.program), no fetch of missing objects (any transport), and
// none of the caller's GIT_ variables (GIT_DIR, GIT_EXTERNAL_DIFF, ...).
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
  // Opens the repository at where (a working tree, any folder in one, or a
  // bare repository; empty for the working directory's). Fails when git
  // cannot be found or run, or when where is not in a repository, with
  // git's own message ("fatal: not a git repository ...").
  static Result<GitRepo> Open(const std::string& where);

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
  // nothing could be read. on_commit is called once per commit, on the
  // calling thread.
  Result<std::vector<CommitRecord>> Commits(std::string& damage,
                                            const std::function<void(size_t)>& on_commit = {}) const;

  // The regular files of commit's tree, with their sizes, in git's order.
  Result<std::vector<BlobAt>> Tree(const std::string& commit) const;

  // Reads each blob of ids once and hands it to got with its index in
  // ids: content when read, else empty. The ids are split into up to
  // readers runs, each read in order through a `git cat-file --batch` of
  // its own (started again past an object that stops it) on a thread of
  // its own: got is called from those threads, several at once, never
  // twice for one index. Blobs larger than max_bytes are not held in
  // memory. Fails when git cannot be run or its answer cannot be read.
  using BlobSink = std::function<void(size_t index, BlobState state, std::string content, std::string reason)>;
  Status ReadBlobs(const std::vector<std::string>& ids, int64_t max_bytes, unsigned readers,
                   const BlobSink& got) const;

 private:
  // The command line and environment of a git process for this
  // repository: the safe settings, then args.
  std::vector<std::string> argv(std::vector<std::string> args) const;
  Result<std::string> run(std::vector<std::string> args) const;
  Status readRange(const std::vector<std::string>& ids, size_t begin, size_t end, int64_t max_bytes,
                   const BlobSink& got) const;

  std::string git_;   // the program
  std::string dir_;   // what git is started in (-C): the top or the git directory
  std::vector<std::string> env_;
  bool bare_ = false, shallow_ = false, worktree_elsewhere_ = false;
  std::string top_;
  std::optional<std::string> head_;
};

// Splits the NUL-separated output of the commit listing (see
// GitRepo::Commits) into records; exposed for tests.
std::vector<CommitRecord> ParseCommitLog(std::string_view out);

}  // namespace sv::scan
