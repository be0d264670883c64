// The scan of one file's bytes, the same for every file however it was read
// (a walked file, a git blob): the text test, the noscan lines, the rules
// and any extra matcher, and the findings placed by line and column. Safe
// from any thread; the scanner and matcher are only read.
#pragma once

#include <cstdint>
#include <string>

#include "detector/scanner.hpp"
#include "scan/finding.hpp"
#include "scan/matcher.hpp"

namespace sv::scan {

// Larger files are passed over; a file of exactly this size is scanned.
inline constexpr int64_t kMaxFileBytes = 10485760;

// Scans text as the file at path: passed over, and not counted, unless it
// looks like text; otherwise its noscan lines are blanked in place (text
// keeps its storage), one more file is counted and the findings of the
// rules and of extra (may be null) are added to out. The scanner must have
// been prepared (Scanner::Prepare).
void ScanText(const detector::Scanner& scanner, const Matcher* extra, const std::string& path,
              std::string& text, Results& out);

}  // namespace sv::scan
