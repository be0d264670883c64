// A directory-tree walk in name order that never follows symbolic links,
// and a bounded read of one file for scanning. Stateless; safe to use from
// several threads, each walk on its own and each WalkedFile on one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "util/error.hpp"

namespace sv::platform {

struct WalkEntry {
  enum class Kind { Directory, Regular, Symlink, Other };
  std::string path;  // the root as given, or the parent's path joined with name, cleaned
  std::string name;  // the last element of the path
  Kind kind = Kind::Other;
};

enum class WalkStep { Continue, SkipDirectory };

// Called for the root and for every entry below it. `error` is set when the
// entry could not be examined (the root does not exist) or, in a second
// call for a directory, when it could not be read; what is returned then
// is ignored for the entries that cannot be reached anyway.
using WalkVisitor = std::function<WalkStep(const WalkEntry& entry, const Error* error)>;

// Visits root and, unless the visitor skips it, every entry of every
// directory below it, each directory's entries in byte order of their
// names, depth first. Symbolic links are reported as entries and never
// descended into; a directory swapped for a link during the walk is not
// followed either.
void WalkTree(const std::string& root, const WalkVisitor& visit);

// Joins a walk path and an entry name the way the walk does: with "/",
// then "." and ".." elements and repeated slashes resolved lexically.
std::string JoinClean(const std::string& dir, const std::string& name);

// The size of the entry itself, a symbolic link not followed.
Result<int64_t> EntrySize(const std::string& path);

// A file the walk found, open for one read into a buffer that the caller
// reuses from file to file. Opening never waits (a FIFO swapped in
// meanwhile) and never takes a terminal; a file is read only once its
// descriptor shows a regular file. Move-only; closes the file when done.
class WalkedFile {
 public:
  // Opens an entry the walk reported as a regular file, refusing a link
  // put in its place (the system's reason), or, with follow_link, an entry
  // that was a link, which is followed only when its target is a regular
  // file before it is opened. Fails for anything else with "read PATH: not
  // a regular file", or with the system's reason.
  static Result<WalkedFile> Open(const std::string& path, bool follow_link);

  WalkedFile(WalkedFile&& other) noexcept;
  WalkedFile& operator=(WalkedFile&&) = delete;
  ~WalkedFile();

  // What the open file held when it was opened, in bytes.
  int64_t Size() const { return size_; }

  // Replaces buffer's content by the whole file, keeping its capacity. A
  // file that still holds Size() bytes is read with one call. Fails with
  // "read PATH: file too large" when the file has grown past max_bytes,
  // or with the system's reason.
  Status ReadAll(std::string& buffer, int64_t max_bytes);

 private:
  WalkedFile(int fd, int64_t size, const std::string& path) : fd_(fd), size_(size), path_(&path) {}

  int fd_;
  int64_t size_;
  const std::string* path_;  // for messages; the caller's, which outlives this
};

}  // namespace sv::platform
