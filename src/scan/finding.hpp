// A finding placed in a file, and a scan's results: what the scan engine
// hands to whoever reports them. Plain values, safe to copy between threads.
#pragma once

#include <string>
#include <vector>

namespace sv::scan {

struct FileFinding {
  std::string file;  // the path as the walk produced it
  int line = 0;      // from 1
  int col = 0;       // from 1, in characters
  std::string find_type;
  std::string rule_id;
  std::string text;  // the secret as found
  double confidence = 0;
};

// A root that does not exist or cannot be read, with the system's reason
// ("No such file or directory", "Permission denied").
struct UnreadableRoot {
  std::string path;  // as given
  std::string reason;
};

struct Results {
  std::vector<FileFinding> findings;  // in the order the walk produced them
  int files_scanned = 0;
  // Files below a root that were left out: they could not be read, or are
  // larger than kMaxFileBytes.
  int unreadable_files = 0;
  int large_files = 0;
  int excluded = 0;  // paths left out by the exclusions, unread
  std::vector<UnreadableRoot> unreadable;  // in the order of the roots
};

}  // namespace sv::scan
