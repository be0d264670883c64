// A directory-tree walk in name order that never follows symbolic links,
// and a bounded read of one file for scanning. Stateless; safe to use from
// several threads, each walk on its own.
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

}  // namespace sv::platform
