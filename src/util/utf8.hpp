// UTF-8 as sv counts characters (the detector, the scan report, JSON): a
// byte that does not start a valid sequence (overlong forms, surrogates and
// values past U+10FFFF included) counts as one character of its own.
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace sv::utf8 {

inline constexpr char32_t kInvalid = 0xFFFD;

struct Rune {
  char32_t value;  // kInvalid for an invalid byte
  size_t width;    // 1 to 4
  bool valid;
};

// Decodes the character at text[pos]; pos must be < text.size().
inline Rune Decode(std::string_view text, size_t pos) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = at(pos);
  if (b0 < 0x80) return {b0, 1, true};
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t value;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kInvalid, 1, false};
  }
  if (text.size() - pos <= need) return {kInvalid, 1, false};  // cut short
  for (size_t k = 1; k <= need; ++k) {
    unsigned char b = at(pos + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return {kInvalid, 1, false};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, need + 1, true};
}

inline bool Valid(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // Runs of ASCII, most of any source file, go 64 bytes at a time where
    // SSE2 is there (every x86-64), then eight at a time.
#ifdef __SSE2__
    for (; i + 64 <= text.size(); i += 64) {
      const auto* p = reinterpret_cast<const __m128i*>(text.data() + i);
      __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                 _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
      if (_mm_movemask_epi8(any) != 0) break;
    }
#endif
    for (uint64_t word; i + 8 <= text.size(); i += 8) {
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
    }
    if (i == text.size()) break;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    Rune r = Decode(text, i);
    if (!r.valid) return false;
    i += r.width;
  }
  return true;
}

inline void Append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Unicode White_Space (as trimming understands it).
inline bool IsSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The text without white space at either end.
inline std::string_view TrimSpace(std::string_view text) {
  size_t b = 0;
  while (b < text.size()) {
    Rune r = Decode(text, b);
    if (!r.valid || !IsSpace(r.value)) break;
    b += r.width;
  }
  size_t e = text.size();
  while (e > b) {
    // The last character: step back over up to three continuation bytes.
    size_t s = e - 1;
    while (s > b && e - s < 4 && (static_cast<unsigned char>(text[s]) & 0xC0) == 0x80) --s;
    Rune r = Decode(text, s);
    if (!r.valid || s + r.width != e || !IsSpace(r.value)) break;
    e = s;
  }
  return text.substr(b, e - b);
}

}  // namespace sv::utf8
