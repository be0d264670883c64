// The walk of a scan: which entries of a tree are read, and what of a root
// that cannot be. Runs on the calling thread.
#pragma once

#include <algorithm>
#include <string>

#include "platform/files.hpp"
#include "platform/walk.hpp"
#include "scan/exclusions.hpp"
#include "scan/file_scan.hpp"

namespace sv::scan {

// What the walk leaves out below a root, for the count of files not scanned.
enum class Skipped { Unreadable, Large };

// The reason given for a root that is too large to be scanned.
inline constexpr const char* kRootTooLarge = "larger than 10 MB, not scanned";

// Calls file(path, is_root, is_link) for every entry of the walk of root
// that is to be read, in walk order. Calls unreadable(reason) when the
// root itself does not exist, cannot be read or is too large; a file below
// it that cannot be read or is too large is passed over with
// skipped(Skipped).
//
// A path the exclusions name is not read: a folder is not entered, and
// each is counted in excluded. The root itself is always walked.
template <class OnFile, class OnUnreadable, class OnSkipped>
void WalkScanFiles(const std::string& root, const Exclusions& exclusions, int& excluded, OnFile&& file,
                   OnUnreadable&& unreadable, OnSkipped&& skipped) {
  using platform::WalkEntry;
  using platform::WalkStep;
  const std::string clean = platform::JoinClean(root, "");
  const size_t prefix = clean == "." ? 0 : clean == "/" ? 1 : clean.size() + 1;
  platform::WalkTree(root, [&](const WalkEntry& entry, const Error* error) {
    const bool is_root = entry.path == root;
    if (!is_root && error == nullptr && !exclusions.Empty() &&
        exclusions.Excluded(std::string_view(entry.path).substr(std::min(prefix, entry.path.size())),
                            entry.kind == WalkEntry::Kind::Directory)) {
      ++excluded;
      return WalkStep::SkipDirectory;
    }
    if (error != nullptr) {
      if (is_root) {
        unreadable(error->Root().Message());
      } else if (entry.kind != WalkEntry::Kind::Directory) {
        skipped(Skipped::Unreadable);
      }
      return WalkStep::Continue;  // gone or unreadable below the root: pass over
    }
    if (entry.kind == WalkEntry::Kind::Directory) {
      // A root the user named is walked whatever its name (.github).
      if (!is_root && entry.name.starts_with(".")) return WalkStep::SkipDirectory;
      return WalkStep::Continue;
    }
    // FIFOs, devices and sockets are passed over unopened: reading one could
    // wait forever or never end.
    if (entry.kind == WalkEntry::Kind::Other) {
      if (is_root) unreadable("not a regular file");
      return WalkStep::Continue;
    }
    // A regular file's size comes with opening it (FileScanner); a link's
    // own size is taken here, as the walk reports it.
    if (entry.kind == WalkEntry::Kind::Symlink) {
      auto size = platform::EntrySize(entry.path);
      if (!size) {
        if (is_root) unreadable(size.error().Root().Message());
        return WalkStep::Continue;
      }
      if (*size > kMaxFileBytes) {
        if (is_root) {
          unreadable(kRootTooLarge);
        } else {
          skipped(Skipped::Large);
        }
        return WalkStep::Continue;
      }
    }
    file(entry.path, is_root, entry.kind == WalkEntry::Kind::Symlink);
    return WalkStep::Continue;
  });
}

}  // namespace sv::scan
