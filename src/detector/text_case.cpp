#include "detector/text_case.hpp"

#include <locale>

#include "util/utf8.hpp"

namespace sv::detector {

namespace {

// The standard library's wide-character tables carry the Unicode case
// mapping in a UTF-8 locale. Without one, only ASCII is mapped.
const std::ctype<wchar_t>* unicodeCtype() {
  static const std::ctype<wchar_t>* facet = []() -> const std::ctype<wchar_t>* {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      try {
        // Kept for the life of the program: the facet lives inside it.
        const auto* loc = new std::locale(name);
        return &std::use_facet<std::ctype<wchar_t>>(*loc);
      } catch (const std::exception&) {
      }
    }
    return nullptr;
  }();
  return facet;
}

template <bool kUpper>
std::string mapCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const std::ctype<wchar_t>* ct = nullptr;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (kUpper && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
      if (!kUpper && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    utf8::Rune r = utf8::Decode(text, i);
    if (!r.valid) {
      out += text[i];
      ++i;
      continue;
    }
    if (ct == nullptr) ct = unicodeCtype();
    char32_t mapped = r.value;
    if (ct != nullptr) {
      wchar_t w = static_cast<wchar_t>(r.value);
      mapped = static_cast<char32_t>(kUpper ? ct->toupper(w) : ct->tolower(w));
    }
    utf8::Append(out, mapped);
    i += r.width;
  }
  return out;
}

}  // namespace

std::string ToLower(std::string_view text) { return mapCase<false>(text); }
std::string ToUpper(std::string_view text) { return mapCase<true>(text); }

}  // namespace sv::detector
