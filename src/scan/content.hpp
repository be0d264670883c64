// What of a file's bytes is scanned: the text test that passes over binary
// files, and the "noscan" lines blanked before detection. Pure functions,
// safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace sv::scan {

// Valid UTF-8 (an empty text included), or else fewer than one tenth
// control bytes (below 9, or 14 to 31) among the first 512 bytes.
bool LooksLikeText(std::string_view bytes);

// Blanks every line whose lower-cased form holds "# noscan" or "// noscan"
// with as many spaces as it has bytes, so offsets and line numbers stay.
std::string BlankNoscanLines(std::string text);

}  // namespace sv::scan
