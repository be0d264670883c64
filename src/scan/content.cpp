#include "scan/content.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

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

// The next "noscan" in any case at or after `from`: a Horspool search on
// bytes with ASCII case folded, which reads about one byte in four.
size_t findNoscan(std::string_view text, size_t from) {
  static constexpr std::string_view kWord = "noscan";
  static constexpr size_t kLen = kWord.size();
  static const std::array<uint8_t, 256> shift = [] {
    std::array<uint8_t, 256> t;
    t.fill(kLen);
    for (size_t k = 0; k + 1 < kLen; ++k) {
      auto c = static_cast<unsigned char>(kWord[k]);
      t[c] = t[c ^ 0x20] = static_cast<uint8_t>(kLen - 1 - k);
    }
    return t;
  }();
  auto folded = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
  for (size_t i = from; i + kLen <= text.size();) {
    auto last = static_cast<unsigned char>(text[i + kLen - 1]);
    if (folded(last) == 'n') {
      size_t k = 0;
      while (k + 1 < kLen && folded(static_cast<unsigned char>(text[i + k])) == kWord[k]) ++k;
      if (k + 1 == kLen) return i;
    }
    i += shift[last];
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
