#include "util/json.hpp"

#include <algorithm>
#include <cctype>
#include <tuple>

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

// "[json.exception.parse_error.101] " and the like carry nothing a user needs.
std::string Untagged(std::string what) {
  if (what.starts_with("[json.exception.")) {
    if (auto pos = what.find("] "); pos != std::string::npos) what.erase(0, pos + 2);
  }
  return what;
}

// The library's own DOM builder, told not to throw, with every failure it
// reports kept as text. Its parser hands out-of-range numbers (1e999) to the
// same hook as syntax errors, only as another exception type, so both end
// up here and read alike: "parse error at line L, column C: ...".
class Builder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  Builder(Json& root, const std::string& text)
      : json_sax_dom_parser(root, /*allow_exceptions=*/false), text_(text) {}

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    std::ignore = json_sax_dom_parser::parse_error(position, token, ex);
    std::string what = Untagged(ex.what());
    if (!what.starts_with("parse error")) what = Located(position) + ": " + what;
    message_ = std::move(what);
    return false;
  }

  const std::string& Message() const { return message_; }

 private:
  // The place as the library writes it for syntax errors: the line, and the
  // characters read on it.
  std::string Located(std::size_t position) const {
    position = std::min(position, text_.size());
    size_t line = 1, start = 0;
    for (size_t i = 0; i < position; ++i) {
      if (text_[i] == '\n') {
        ++line;
        start = i + 1;
      }
    }
    return "parse error at line " + std::to_string(line) + ", column " +
           std::to_string(position - start);
  }

  const std::string& text_;
  std::string message_;
};

}  // namespace

Result<std::string> JsonDump(const Json& value) { return Dump(value); }

Result<Json> JsonParse(const std::string& text) {
  Json root;
  Builder builder(root, text);
  try {
    if (Json::sax_parse(text, &builder) && !builder.is_errored()) return root;
  } catch (const Json::exception& e) {
    // Not expected with exceptions turned off; still no library text escapes.
    return Fail("parse error: " + Untagged(e.what()));
  }
  if (builder.Message().empty()) return Fail("parse error: invalid JSON");
  return Fail(builder.Message());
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
