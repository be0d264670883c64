// Unicode upper- and lower-casing of UTF-8 text, character by character
// (simple case mapping). Bytes that are not valid UTF-8 are kept as they
// are. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace sv::detector {

std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);

}  // namespace sv::detector
