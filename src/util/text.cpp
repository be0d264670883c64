/*
 * Text helpers for display: Quote writes a double-quoted, escaped form of any byte string,
 * TerminalSafe neutralises control characters before text reaches a terminal, and the rest map
 * ASCII case, trim, check UTF-8 and draw a horizontal rule. Quote and TerminalSafe both step
 * through the input one UTF-8 sequence at a time via utf8::Decode, so each decides per character,
 * and both write bytes that do not decode as \xNN escapes where they escape.
 */
#include "util/text.hpp"

#include <algorithm>
#include <cstdint>

#include "util/encoding.hpp"
#include "util/utf8.hpp"

namespace sv {
namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when invalid.
size_t DecodeRune(std::string_view s, size_t i, uint32_t& rune) {
  utf8::Rune r = utf8::Decode(s, i);
  rune = r.value;
  return r.valid ? r.width : 0;
}

// Control characters (C0, DEL, C1), the listed invisible formatting and separator characters, and
// the private use area U+E000 to U+F8FF are unprintable, so Quote escapes them.
bool IsPrintable(uint32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r <= 0x9F) return false;
  switch (r) {
    case 0xAD: case 0x2028: case 0x2029: case 0xFEFF: case 0x200B:
    case 0x200E: case 0x200F:
      return false;
    default:
      return r < 0xE000 || r > 0xF8FF;  // private use area shown escaped
  }
}

// Writes exactly `digits` lowercase hex digits, most significant first and zero-padded: 0xAD with
// 4 digits gives "00ad".
void AppendHex(std::string& out, uint32_t v, int digits) {
  for (int d = digits - 1; d >= 0; --d) out += kHexDigits[(v >> (4 * d)) & 0xF];
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    uint32_t r = 0;
    size_t n = DecodeRune(s, i, r);
    // An invalid sequence consumes one byte as \xNN and decoding resumes at the next byte.
    if (n == 0) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
      ++i;
      continue;
    }
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (IsPrintable(r)) {
          out.append(s.substr(i, n));
        } else if (r < 0x80) {
          out += "\\x";
          AppendHex(out, r, 2);
        } else if (r < 0x10000) {
          out += "\\u";
          AppendHex(out, r, 4);
        } else {
          out += "\\U";
          AppendHex(out, r, 8);
        }
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string TrimSpace(std::string_view s) { return std::string(utf8::TrimSpace(s)); }

std::string ToUpper(std::string_view s) {
  std::string out(s);
  // Only ASCII letters change; every byte of a multibyte UTF-8 sequence is 0x80 or above and stays
  // as it is.
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ValidUtf8(std::string_view s) { return utf8::Valid(s); }

bool HasSuffix(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::string TerminalSafe(std::string_view text, ShowControls how) {
  // Printable ASCII, what nearly every path and label is, stays as it is.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    utf8::Rune r = utf8::Decode(text, i);
    bool c0 = c < 0x20 || c == 0x7f;  // never part of a longer character
    bool c1 = r.valid && r.value >= 0x80 && r.value < 0xa0;
    if (how == ShowControls::Escaped) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c0 || !r.valid) {
        out += "\\x";
        AppendHex(out, c, 2);
      } else if (c1) {
        out += "\\u00";
        AppendHex(out, r.value, 2);
      } else {
        out.append(text.substr(i, r.width));
      }
    } else {
      // Each control character becomes one '?'; only AsQuestionMarksKeepingLines keeps newline and
      // tab.
      bool kept = how == ShowControls::AsQuestionMarksKeepingLines && (c == '\n' || c == '\t');
      if ((c0 || c1) && !kept) {
        out += '?';
      } else {
        out.append(text.substr(i, r.width));
      }
    }
    i += r.width;
  }
  return out;
}

std::string RuleLine(int width) {
  std::string out;
  // Each box-drawing character appends three UTF-8 bytes, so width counts columns, not bytes; a
  // width of zero or less gives "".
  for (int i = 0; i < width; ++i) out += "\u2500";
  return out;
}

}  // namespace sv
