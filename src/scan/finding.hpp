// A finding placed in a file, and a scan's results: what the scan engine
// hands to whoever reports them. Plain values, safe to copy between threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sv::scan {

// Where a finding of a history scan came from: the commit that first
// brought its file version in.
struct Origin {
  std::string commit;  // the full id
  std::string author;  // the author's name
  std::string date;    // the author date, RFC 3339
  bool in_head = false;  // the same rule finds the same secret in HEAD's tree
};

struct FileFinding {
  std::string file;  // the path as the walk produced it
  int line = 0;      // from 1
  int col = 0;       // from 1, in characters
  std::string find_type;
  std::string rule_id;
  std::string text;  // the secret as found
  double confidence = 0;
  // Set by a history scan for a finding in a committed file version;
  // null for a file of a tree (and for an uncommitted one).
  std::shared_ptr<const Origin> origin;
};

// What a history scan read, for its report: file versions (blobs) and the
// commits walked, beside the files of the working tree.
struct HistoryCounts {
  int commits = 0;
  int versions = 0;
  int files = 0;  // of the working tree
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
