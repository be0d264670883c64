// Small text helpers shared by every package: Go-style %q quoting, trimming,
// case conversion, UTF-8 checks, text from outside made safe to print on a
// terminal, and the rule lines under headings. Pure functions, safe from
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace sv {

// Double-quoted with backslash escapes for quotes, backslashes and
// non-printable characters; invalid UTF-8 bytes become \xNN.
std::string Quote(std::string_view s);
// Trims Unicode white space (ASCII spaces, NEL, no-break and other spaces).
std::string TrimSpace(std::string_view s);
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);
bool ValidUtf8(std::string_view s);
bool HasSuffix(std::string_view s, std::string_view suffix);
// s without the UTF-8 byte order mark some editors (Notepad) begin a file
// with; a file read as text would otherwise carry it into its first line.
inline std::string_view WithoutByteOrderMark(std::string_view s) {
  return s.starts_with("\xEF\xBB\xBF") ? s.substr(3) : s;
}

// How TerminalSafe shows a control character (C0, DEL and C1; C1 ones too,
// because some terminals obey them like ESC sequences).
enum class ShowControls {
  // As a visible escape: \n, \t, \r, \xNN for the other C0 ones and DEL,
  // \u00NN for C1. Bytes that are not UTF-8 become \xNN as well, so what
  // is shown is always valid UTF-8.
  Escaped,
  // As "?"; bytes that are not UTF-8 are kept.
  AsQuestionMarks,
  // As "?", except that line feeds and tabs are kept.
  AsQuestionMarksKeepingLines,
};

// Text from outside (a scanned tree, a server) that cannot move the cursor,
// recolour the terminal or forge a line once printed; everything else is
// kept as it is.
std::string TerminalSafe(std::string_view text, ShowControls how);

// A rule of `width` box-drawing characters "─" (U+2500).
std::string RuleLine(int width);

}  // namespace sv
