// Small text helpers shared by every package: Go-style %q quoting, trimming,
// case conversion and UTF-8 checks. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sv {

// Double-quoted with backslash escapes for quotes, backslashes and
// non-printable characters; invalid UTF-8 bytes become \xNN.
std::string Quote(std::string_view s);
// Trims Unicode white space (ASCII spaces, NEL, no-break and other spaces).
std::string TrimSpace(std::string_view s);
bool IsUnicodeSpace(uint32_t rune);
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);
bool ValidUtf8(std::string_view s);
bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);

}  // namespace sv
