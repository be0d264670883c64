// The pieces of the scan command that work on text: the text test, the
// "noscan" marker, line and column of a finding, the partial display of a
// secret, and the report with or without colour. Pure functions, safe from
// any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sv::cmd {

// One finding placed in a file.
struct FileFinding {
  std::string file;  // the path as the walk produced it
  int line = 0;      // from 1
  int col = 0;       // from 1, in characters
  std::string find_type;
  std::string rule_id;
  std::string text;  // the secret as found
  double confidence = 0;
};

// Valid UTF-8 (an empty text included), or else fewer than one tenth
// control bytes (below 9, or 14 to 31) among the first 512 bytes.
bool looksLikeText(std::string_view bytes);

// Blanks every line whose lower-cased form holds "# noscan" or "// noscan"
// with as many spaces as it has bytes, so offsets and line numbers stay.
std::string blankNoscanLines(std::string text);

// Counts lines and characters (UTF-8; an invalid byte is one character)
// up to successive offsets, which must not decrease.
class PositionCounter {
 public:
  explicit PositionCounter(std::string_view text) : text_(text) {}
  // Line and column of the character starting at offset.
  std::pair<int, int> At(size_t offset);

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  int col_ = 1;
};

// The secret's first 6 characters, up to 20 asterisks for the rest and
// "…"; a secret of 6 characters or fewer as that many asterisks.
std::string redact(std::string_view secret);

// The report: header, findings grouped by file in byte order of the paths,
// and the summary; SGR colours only when color is set.
std::string renderOutput(const std::vector<FileFinding>& findings, int files_scanned, bool color);

// The report without its escape sequences (ESC '[' ... 'm').
std::string stripANSI(std::string_view report);

// Whether standard output is a terminal (decides colour).
bool stdoutIsTerminal();

}  // namespace sv::cmd
