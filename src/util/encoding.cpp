/*
 * Converts bytes to and from standard padded base64 and lowercase hexadecimal, and percent-escapes
 * text. Base64Decode looks each group of four characters up in kSextets, a 256-entry table built
 * at compile time from Sextet, and falls back to Sextet byte by byte only when a group holds
 * padding or a character outside the alphabet. HexDecode reads pairs with Nibble and reports a bad
 * digit before an odd length.
 */
#include "util/encoding.hpp"

#include <array>
#include <cstdint>

namespace sv {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six-bit value of a base64 character, -1 for any other; it builds kSextets and serves the
// slow path of Base64Decode.
constexpr int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Four characters per started group of three bytes: five bytes reserve (5 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes packed big-endian into 24 bits, then cut into four sextets from the top.
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One trailing byte gives two characters and "==", two give three characters and "=": "M"
  // becomes "TQ==".
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (rest == 2) v |= uint8_t(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Each byte's sextet, or 64 for a byte outside the alphabet ('=' among
// them): a whole group of four checked with one comparison.
constexpr std::array<uint8_t, 256> kSextets = [] {
  std::array<uint8_t, 256> table{};
  table.fill(64);
  for (int c = 0; c < 256; ++c) {
    if (int s = Sextet(static_cast<char>(c)); s >= 0) table[static_cast<size_t>(c)] = static_cast<uint8_t>(s);
  }
  return table;
}();

Result<std::string> Base64Decode(std::string_view text) {
  auto bad = [](size_t at) {
    return Fail("illegal base64 data at input byte " + std::to_string(at));
  };
  // A length that is not a multiple of four is reported at the start of the incomplete last group:
  // 10 characters report byte 8.
  if (text.size() % 4 != 0) return bad(text.size() - text.size() % 4);
  // Sized for full groups; padding in the last group shortens it, so resize trims the unused bytes
  // at the end.
  std::string out(text.size() / 4 * 3, '\0');
  size_t o = 0;
  for (size_t i = 0; i < text.size(); i += 4) {
    std::array<int, 4> s{};
    for (int k = 0; k < 4; ++k) s[k] = kSextets[static_cast<uint8_t>(text[i + k])];
    int pad = 0;
    if ((s[0] | s[1] | s[2] | s[3]) >= 64) {
      // Padding, or a byte that is not base64: the slow look says which.
      bool last = i + 4 == text.size();
      for (int k = 0; k < 4; ++k) {
        char c = text[i + k];
        // '=' counts as padding only in the last group at position 2 or 3; "ab=c" fails at the
        // 'c', and '=' anywhere else fails through Sextet.
        if (c == '=' && last && k >= 2) {
          s[k] = 0;
          ++pad;
          continue;
        }
        if (pad > 0) return bad(i + k);
        s[k] = Sextet(c);
        if (s[k] < 0) return bad(i + k);
      }
    }
    uint32_t v = (s[0] << 18) | (s[1] << 12) | (s[2] << 6) | s[3];
    out[o++] = char(v >> 16);
    // Two padding characters leave one byte of the group, one leaves two.
    if (pad < 2) out[o++] = char((v >> 8) & 0xFF);
    if (pad < 1) out[o++] = char(v & 0xFF);
  }
  out.resize(o);
  return out;
}

std::string HexEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 15];
  }
  return out;
}

Result<std::string> HexDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  // Pairs are checked before the length, so an odd-length string with a bad digit in a full pair
  // fails as an invalid byte.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int hi = Nibble(text[i]), lo = Nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return Fail("encoding/hex: invalid byte");
    out += char(hi << 4 | lo);
  }
  if (text.size() % 2 != 0) {
    if (Nibble(text.back()) < 0) return Fail("encoding/hex: invalid byte");
    return Fail("encoding/hex: odd length hex string");
  }
  return out;
}

std::string PercentEncode(std::string_view text, std::string_view keep) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // keep can only add characters to the unescaped set, never remove one.
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || keep.find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kUpperHexDigits[c >> 4];
      out += kUpperHexDigits[c & 15];
    }
  }
  return out;
}

}  // namespace sv
