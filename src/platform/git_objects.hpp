// A git repository's object database read in this process, through
// libgit2, loaded the first time one is opened: only `scan --history`
// reads objects, and no other command should pay for loading the library
// at start-up. Objects are read raw, by id: nothing of the repository's
// configuration is read and nothing it names runs (no filter, hook or
// program). Like `git cat-file`, a read does not hash the content again:
// a damaged object is one that cannot be inflated or resolved.
//
// Threads: one GitObjects per thread; several may be open at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/error.hpp"

struct git_odb;

namespace sv::platform {

class GitObjects {
 public:
  // Opens the object database in the folder objects_dir (a repository's
  // "objects", alternates included). Fails with "loading libgit2: ..."
  // when the library is not there, else with libgit2's reason.
  static Result<std::unique_ptr<GitObjects>> Open(const std::string& objects_dir);
  ~GitObjects();
  GitObjects(const GitObjects&) = delete;
  GitObjects& operator=(const GitObjects&) = delete;

  // Reads the blob id (40 hex digits) and returns its size; its content
  // goes into out (whose storage is reused) only when the size is at most
  // max_bytes, so that a larger one is never held in memory. Fails when
  // id is no blob here or cannot be read, with libgit2's reason.
  Result<int64_t> ReadBlob(std::string_view id, int64_t max_bytes, std::string& out);

 private:
  explicit GitObjects(git_odb* odb) : odb_(odb) {}
  git_odb* odb_;
};

}  // namespace sv::platform
