// Standard base64 with padding, lowercase hexadecimal, and percent-encoding.
// Pure functions.
#pragma once

#include <string>
#include <string_view>

#include "util/error.hpp"

namespace sv {

std::string Base64Encode(std::string_view bytes);
// Strict standard alphabet with padding; fails with "illegal base64 data at input byte N".
Result<std::string> Base64Decode(std::string_view text);

// The digits of hexadecimal text, lower case as sv writes it, and upper
// case as percent-escapes are written.
inline constexpr char kHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

std::string HexEncode(std::string_view bytes);
// Fails with "encoding/hex: invalid byte" or "odd length hex string".
Result<std::string> HexDecode(std::string_view text);
// Every byte but ASCII letters, digits, "-", ".", "_", "~" and those in
// keep as %XX (upper-case hex): "x/../y" -> "x%2F..%2Fy".
std::string PercentEncode(std::string_view text, std::string_view keep = "");

}  // namespace sv
