#include "scan/content.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "util/utf8.hpp"

namespace sv::scan {

bool LooksLikeText(std::string_view bytes) {
  if (utf8::Valid(bytes)) return true;
  size_t n = std::min<size_t>(bytes.size(), 512);
  size_t control = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 9 || (c >= 14 && c <= 31)) ++control;
  }
  // control / n < 0.1, in integers.
  return control * 10 < n;
}

namespace {

constexpr std::string_view kWord = "noscan";

// ASCII letters folded to lower case; nothing else changes.
unsigned char folded(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

bool noscanAt(std::string_view text, size_t i) {
  for (size_t k = 0; k < kWord.size(); ++k) {
    if (folded(static_cast<unsigned char>(text[i + k])) != kWord[k]) return false;
  }
  return true;
}

// The next "noscan" in any case at or after `from`. Sixteen starts at a
// time are sieved by three of its letters ("n", "c" and the last "n"; OR
// 0x20 folds exactly their capitals onto them), so that the search runs
// far ahead of the Vectorscan pass that follows it; the few starts left
// are checked whole.
size_t findNoscan(std::string_view text, size_t from) {
  constexpr size_t kLen = kWord.size();
  size_t i = from;
#ifdef __SSE2__
  const __m128i fold = _mm_set1_epi8(0x20);
  const __m128i n = _mm_set1_epi8('n');
  const __m128i c = _mm_set1_epi8('c');
  for (; i + 16 + kLen - 1 <= text.size(); i += 16) {
    auto load = [&](size_t at) {
      return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at)), fold);
    };
    __m128i hit = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(load(i), n), _mm_cmpeq_epi8(load(i + 3), c)),
                                _mm_cmpeq_epi8(load(i + kLen - 1), n));
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if (noscanAt(text, at)) return at;
    }
  }
#endif
  for (; i + kLen <= text.size(); ++i) {
    if (noscanAt(text, i)) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string BlankNoscanLines(std::string text) {
  // The markers are ASCII and cannot span a line feed, so finding "noscan"
  // in any case and looking just before it is the same as testing each
  // lower-cased line.
  for (size_t i = findNoscan(text, 0); i != std::string::npos;) {
    bool marked = (i >= 2 && text.compare(i - 2, 2, "# ") == 0) ||
                  (i >= 3 && text.compare(i - 3, 3, "// ") == 0);
    if (!marked) {
      i = findNoscan(text, i + 1);
      continue;
    }
    size_t begin = text.rfind('\n', i);
    begin = begin == std::string::npos ? 0 : begin + 1;
    size_t end = text.find('\n', i);
    if (end == std::string::npos) end = text.size();
    std::fill(text.begin() + static_cast<ptrdiff_t>(begin), text.begin() + static_cast<ptrdiff_t>(end), ' ');
    i = findNoscan(text, end);
  }
  return text;
}

}  // namespace sv::scan
