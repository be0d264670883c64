// A fast reader for the one JSON shape sessions use on every command: a
// single object whose members are all strings. Pure function, any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace sv {

// The members of a JSON object of strings, later duplicates winning as in
// any JSON reader; null members read as "". Fails on any other JSON, on
// strings that are not valid UTF-8 and on trailing text.
Result<std::map<std::string, std::string>> ParseStringObject(std::string_view text);

}  // namespace sv
