// A finding placed in a file: what the scan engine hands to whoever reports
// it. A plain value, safe to copy between threads.
#pragma once

#include <string>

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

}  // namespace sv::scan
