#include "util/json.hpp"

#include <cctype>

namespace sv {
namespace {

// The three ASCII characters only ever occur inside strings, and the two
// line separators pass through the writer unescaped, so a textual pass over
// the output is exact.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

Result<std::string> Dump(const Json& value) {
  try {
    return EscapeHtml(value.dump(-1, ' ', false, Json::error_handler_t::strict));
  } catch (const Json::exception&) {
    return Fail("value is not valid UTF-8 text");
  }
}

}  // namespace

Result<std::string> JsonDump(const Json& value) { return Dump(value); }

Result<Json> JsonParse(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    std::string what = e.what();
    // nlohmann prefixes "[json.exception.parse_error.101] "; keep the rest.
    if (auto pos = what.find("] "); pos != std::string::npos) what = what.substr(pos + 2);
    return Fail(what);
  }
}

const Json* FindField(const Json& object, const std::string& name) {
  if (!object.is_object()) return nullptr;
  if (auto it = object.find(name); it != object.end()) return &*it;
  for (const auto& [key, value] : object.items()) {
    if (key.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(key[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return &value;
  }
  return nullptr;
}

std::string JsonTypeName(const Json& value) {
  if (value.is_object()) return "object";
  if (value.is_array()) return "array";
  if (value.is_string()) return "string";
  if (value.is_number()) return "number";
  if (value.is_boolean()) return "bool";
  return "null";
}

Result<std::map<std::string, std::string>> StringMap(const Json* value, const std::string& field) {
  std::map<std::string, std::string> out;
  if (!value || value->is_null()) return out;
  if (!value->is_object()) {
    return Fail("json: cannot unmarshal " + JsonTypeName(*value) + " into field " + field +
                " of type map[string]string");
  }
  for (const auto& [k, v] : value->items()) {
    if (v.is_null()) {
      out[k];
      continue;
    }
    if (!v.is_string()) {
      return Fail("json: cannot unmarshal " + JsonTypeName(v) + " into field " + field +
                  " of type string");
    }
    out[k] = v.get<std::string>();
  }
  return out;
}

}  // namespace sv
