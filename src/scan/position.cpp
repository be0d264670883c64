#include "scan/position.hpp"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "util/utf8.hpp"

namespace sv::scan {

namespace {

// The bytes of `text` that `hit` marks, sixteen at a time where SSE2 runs:
// each lane counts its own hits (a hit is -1, so subtracting adds one) for
// at most 255 rounds, and the lanes are then summed, with no population
// count (not in the baseline instruction set).
template <class Wide, class One>
size_t countBytes(std::string_view text, Wide&& wide, One&& one) {
  size_t n = 0, i = 0;
#ifdef __SSE2__
  while (i + 16 <= text.size()) {
    __m128i lanes = _mm_setzero_si128();
    for (int round = 0; round < 255 && i + 16 <= text.size(); ++round, i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      lanes = _mm_sub_epi8(lanes, wide(v));
    }
    __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    n += static_cast<size_t>(_mm_cvtsi128_si64(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
#else
  (void)wide;
#endif
  for (; i < text.size(); ++i) n += one(static_cast<unsigned char>(text[i])) ? 1 : 0;
  return n;
}

size_t lineFeeds(std::string_view text) {
  return countBytes(
      text,
#ifdef __SSE2__
      [](__m128i v) { return _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')); },
#else
      [](auto) {},
#endif
      [](unsigned char c) { return c == '\n'; });
}

// 0x80 to 0xBF, which are below -64 as signed bytes.
size_t continuationBytes(std::string_view text) {
  return countBytes(
      text,
#ifdef __SSE2__
      [](__m128i v) { return _mm_cmplt_epi8(v, _mm_set1_epi8(-64)); },
#else
      [](auto) {},
#endif
      [](unsigned char c) { return (c & 0xC0) == 0x80; });
}

}  // namespace

std::pair<int, int> PositionCounter::At(size_t offset) {
  // Decoding stops at the offset, as decoding the text before it alone
  // would; findings begin at or after an ASCII byte, so stepping on from
  // one offset to the next counts the same. A line feed is never part of a
  // longer character, so whole lines are counted by their line feeds and
  // only the last one is decoded.
  std::string_view upto = text_.substr(0, std::min(offset, text_.size()));
  if (pos_ < upto.size()) {
    std::string_view rest = upto.substr(pos_);
    if (size_t feeds = lineFeeds(rest); feeds > 0) {
      line_ += static_cast<int>(feeds);
      col_ = 1;
      const void* last = ::memrchr(rest.data(), '\n', rest.size());
      pos_ += static_cast<size_t>(static_cast<const char*>(last) - rest.data()) + 1;
    }
  }
  // In valid UTF-8 every byte but a continuation byte starts a character,
  // so a valid rest of the line is counted without decoding it (a long
  // minified line holds many findings).
  std::string_view rest = upto.substr(pos_);
  if (utf8::Valid(rest)) {
    col_ += static_cast<int>(rest.size() - continuationBytes(rest));
    pos_ = upto.size();
  }
  while (pos_ < upto.size()) {
    unsigned char c = static_cast<unsigned char>(upto[pos_]);
    pos_ += c < 0x80 ? 1 : utf8::Decode(upto, pos_).width;
    ++col_;
  }
  return {line_, col_};
}

}  // namespace sv::scan
