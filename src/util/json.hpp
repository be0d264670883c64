// JSON text as sv writes it: compact, keys in byte order, and "<", ">", "&",
// U+2028 and U+2029 escaped so the text is safe to embed anywhere. Parsing
// accepts any valid JSON. Pure functions, safe from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <map>
#include <string>

#include "util/error.hpp"

namespace sv {

using Json = nlohmann::json;

// Compact text; fails when a string is not valid UTF-8 (JSON cannot carry it).
Result<std::string> JsonDump(const Json& value);
Result<Json> JsonParse(const std::string& text);

// The member of an object by name; a member whose name differs only in case
// is accepted when there is no exact one, as lenient readers of these files
// do. nullptr when absent.
const Json* FindField(const Json& object, const std::string& name);
// "object", "array", "string", "number", "bool" or "null", for messages.
std::string JsonTypeName(const Json& value);
// A map of strings to strings from an object (absent or null: empty map).
// Fails naming the field when a member is of another type.
Result<std::map<std::string, std::string>> StringMap(const Json* value, const std::string& field);

}  // namespace sv
