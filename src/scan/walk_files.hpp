// The walk of a scan: which entries of a tree are read, and what of a root
// that cannot be. Runs on the calling thread.
#pragma once

#include <string>

#include "platform/files.hpp"
#include "platform/walk.hpp"
#include "scan/file_scan.hpp"

namespace sv::scan {

// Calls file(path, is_root, is_link) for every entry of the walk of root
// that is to be read, in walk order. Calls unreadable(reason) when the
// root itself does not exist or cannot be read; what cannot be read below
// it is passed over.
template <class OnFile, class OnUnreadable>
void WalkScanFiles(const std::string& root, OnFile&& file, OnUnreadable&& unreadable) {
  using platform::WalkEntry;
  using platform::WalkStep;
  platform::WalkTree(root, [&](const WalkEntry& entry, const Error* error) {
    const bool is_root = entry.path == root;
    if (error != nullptr) {
      if (is_root) unreadable(error->Root().Message());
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
      if (*size > kMaxFileBytes) return WalkStep::Continue;
    }
    file(entry.path, is_root, entry.kind == WalkEntry::Kind::Symlink);
    return WalkStep::Continue;
  });
}

}  // namespace sv::scan
