/*
 * Parses exactly one JSON object whose values are strings or null into a sorted map and rejects
 * any other shape. Reader walks the text with a single offset i_: Object drives the member loop,
 * String decodes a quoted string and its escapes, Unicode joins surrogate pairs through Hex4, and
 * Bad tags each failure with the offset reached. Finish requires that only whitespace follows the
 * closing brace.
 */
#include "util/flat_json.hpp"

#include <cstdint>

#include "util/text.hpp"
#include "util/utf8.hpp"

namespace sv {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  Result<std::map<std::string, std::string>> Object() {
    std::map<std::string, std::string> out;
    SkipSpace();
    if (!Eat('{')) return Bad("expected an object");
    SkipSpace();
    if (Eat('}')) return Finish(std::move(out));
    for (;;) {
      SkipSpace();
      SV_ASSIGN(std::string key, String());
      SkipSpace();
      if (!Eat(':')) return Bad("expected ':'");
      SkipSpace();
      std::string value;
      // null is matched by its four letters and leaves value empty, so it reads as "".
      if (s_.substr(i_, 4) == "null") {
        i_ += 4;
      } else {
        SV_ASSIGN(value, String());
      }
      // Assignment, not insertion, so a later duplicate key replaces the earlier value.
      out[std::move(key)] = std::move(value);
      SkipSpace();
      if (Eat('}')) return Finish(std::move(out));
      if (!Eat(',')) return Bad("expected ',' or '}'");
    }
  }

 private:
  Result<std::map<std::string, std::string>> Finish(std::map<std::string, std::string> out) {
    SkipSpace();
    if (i_ != s_.size()) return Bad("trailing text");
    return out;
  }

  Result<std::string> String() {
    if (!Eat('"')) return Bad("expected a string");
    std::string out;
    for (;;) {
      // Copy the run up to the next quote, backslash or control character at once.
      size_t run = i_;
      // Bytes of 0x80 and above pass through in the run unchecked; the whole string is validated
      // as UTF-8 once it ends.
      while (run < s_.size() && s_[run] != '"' && s_[run] != '\\' &&
             static_cast<unsigned char>(s_[run]) >= 0x20) {
        ++run;
      }
      out.append(s_.substr(i_, run - i_));
      i_ = run;
      if (i_ >= s_.size()) return Bad("unterminated string");
      char c = s_[i_++];
      if (c == '"') break;
      if (c != '\\') return Bad("control character in string");
      if (i_ >= s_.size()) return Bad("unterminated string");
      char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': SV_TRY(Unicode(out)); break;
        default: return Bad("invalid escape");
      }
    }
    // This check covers the raw bytes copied from the input; escapes add their characters through
    // utf8::Append.
    if (!ValidUtf8(out)) return Bad("invalid UTF-8 in string");
    return out;
  }

  Result<uint32_t> Hex4() {
    // Each digit read advances i_, so a bad digit is reported at the offset just past it.
    if (i_ + 4 > s_.size()) return Bad("short \\u escape");
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return Bad("invalid \\u escape");
    }
    return v;
  }

  Status Unicode(std::string& out) {
    SV_ASSIGN(uint32_t cp, Hex4());
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // These failures go through Fail rather than Bad, so their messages carry no offset.
      if (s_.substr(i_, 2) != "\\u") return Fail("lone surrogate");
      i_ += 2;
      SV_ASSIGN(uint32_t low, Hex4());
      if (low < 0xDC00 || low > 0xDFFF) return Fail("invalid surrogate pair");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return Fail("lone surrogate");
    }
    utf8::Append(out, cp);
    return {};
  }

  // Only JSON's four whitespace characters are skipped.
  void SkipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool Eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  std::unexpected<Error> Bad(const std::string& what) const {
    return Fail(what + " at offset " + std::to_string(i_));
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

Result<std::map<std::string, std::string>> ParseStringObject(std::string_view text) {
  return Reader(text).Object();
}

}  // namespace sv
