// Reading RE2 pattern text: where its parts end, what its matches may begin
// with, whether they may hold a line feed, how many bytes its literals
// take. Pure functions of the text, needing no regular-expression engine;
// safe from any thread. Package internal.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace sv::detector {

// The length of a leading (?i) or (?im).
size_t FlagsLength(std::string_view pattern);

// The end of the top-level part of pattern p that begins at i: an atom with
// its quantifier.
size_t PartEnd(std::string_view p, size_t i);

// The fewest bytes of a match of p that literal characters of p take:
// a class of at most ten bytes (digits, say) counts as one, other classes,
// `.` and class escapes count nothing, a group its cheapest alternative, a
// quantified atom its least count.
size_t LiteralWidth(std::string_view p);

// The leading `^\s*` or `\s*` of a pattern, after any (?i) or (?im);
// empty for none.
std::string_view BlankLead(std::string_view pattern);

// The bytes a match of the RE2 pattern may begin with, for a text whose
// case-insensitive rules fold ASCII only (see FoldMarkerId); every byte
// whenever unsure, and for a pattern that may match empty.
using ByteSet = std::array<bool, 256>;
ByteSet FirstBytes(std::string_view pattern);

// Whether a match of the RE2 pattern may hold a line feed, read from the
// pattern's text; true whenever unsure.
bool MayCrossLines(std::string_view pattern);

}  // namespace sv::detector
