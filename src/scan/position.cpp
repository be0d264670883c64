#include "scan/position.hpp"

#include <algorithm>

#include "util/utf8.hpp"

namespace sv::scan {

std::pair<int, int> PositionCounter::At(size_t offset) {
  // Decoding stops at the offset, as decoding the text before it alone
  // would; findings begin at or after an ASCII byte, so stepping on from
  // one offset to the next counts the same. A line feed is never part of a
  // longer character, so whole lines are counted by their line feeds and
  // only the last one is decoded.
  std::string_view upto = text_.substr(0, std::min(offset, text_.size()));
  if (pos_ < upto.size()) {
    std::string_view rest = upto.substr(pos_);
    auto feeds = std::count(rest.begin(), rest.end(), '\n');
    if (feeds > 0) {
      line_ += static_cast<int>(feeds);
      col_ = 1;
      pos_ += rest.rfind('\n') + 1;
    }
  }
  while (pos_ < upto.size()) {
    unsigned char c = static_cast<unsigned char>(upto[pos_]);
    pos_ += c < 0x80 ? 1 : utf8::Decode(upto, pos_).width;
    ++col_;
  }
  return {line_, col_};
}

}  // namespace sv::scan
