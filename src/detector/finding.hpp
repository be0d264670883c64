// A detected secret and the kinds of finding. Plain values, safe to copy
// between threads.
#pragma once

#include <cstddef>
#include <string>

namespace sv::detector {

// The name of a kind of finding. One kind exists: "SECRET".
using PiiType = std::string;
// Plain characters, not a string object: one of those would be built by a
// static constructor in every file that includes this, at every start.
inline constexpr char kSecretType[] = "SECRET";

struct Finding {
  PiiType type;
  size_t start = 0;  // byte offset of the secret's first byte in the scanned text
  size_t end = 0;    // just past its last byte
  std::string text;  // the bytes from start to end
  double confidence = 0;
  std::string placeholder;  // filled in by Scanner::ScanWithWhitelist
  std::string rule_id;
};

}  // namespace sv::detector
