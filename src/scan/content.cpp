#include "scan/content.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/cpus.hpp"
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

size_t findNoscanByBytes(std::string_view text, size_t i) {
  for (; i + kWord.size() <= text.size(); ++i) {
    if (noscanAt(text, i)) return i;
  }
  return std::string_view::npos;
}

// The searches below sieve many starts at once by three of the word's
// letters, its two "n"s and its "s" (OR 0x20 folds exactly "N" onto "n"
// and "S" onto "s"), which next to no start in source text passes, and
// check those whole. With the two "n"s alone, about one start in every
// few hundred passed and each cost a mispredicted branch. They run
// several times faster than the Vectorscan pass that follows them.
#ifdef __SSE2__
size_t findNoscanSse2(std::string_view text, size_t i) {
  constexpr size_t kLast = kWord.size() - 1;
  const __m128i fold = _mm_set1_epi8(0x20);
  const __m128i n = _mm_set1_epi8('n');
  const __m128i s = _mm_set1_epi8('s');
  for (; i + 16 + kLast <= text.size(); i += 16) {
    const char* p = text.data() + i;
    __m128i first = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), fold);
    __m128i third = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), fold);
    __m128i last = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kLast)), fold);
    __m128i hit = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(first, n), _mm_cmpeq_epi8(last, n)),
                                _mm_cmpeq_epi8(third, s));
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if (noscanAt(text, at)) return at;
    }
  }
  return findNoscanByBytes(text, i);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define SV_NOSCAN_AVX2 1
__attribute__((target("avx2"))) size_t findNoscanAvx2(std::string_view text, size_t i) {
  constexpr size_t kLast = kWord.size() - 1;
  const __m256i fold = _mm256_set1_epi8(0x20);
  const __m256i n = _mm256_set1_epi8('n');
  const __m256i s = _mm256_set1_epi8('s');
  for (; i + 32 + kLast <= text.size(); i += 32) {
    const char* p = text.data() + i;
    __m256i first = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), fold);
    __m256i third = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2)), fold);
    __m256i last = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + kLast)), fold);
    __m256i hit = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(first, n), _mm256_cmpeq_epi8(last, n)),
                                   _mm256_cmpeq_epi8(third, s));
    for (auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if (noscanAt(text, at)) return at;
    }
  }
  return findNoscanByBytes(text, i);
}
#endif

// The next "noscan" in any case at or after `from`, by the widest search
// this CPU runs.
size_t findNoscan(std::string_view text, size_t from) {
#ifdef SV_NOSCAN_AVX2
  if (platform::RunsAvx2()) return findNoscanAvx2(text, from);
#endif
#ifdef __SSE2__
  return findNoscanSse2(text, from);
#else
  return findNoscanByBytes(text, from);
#endif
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
