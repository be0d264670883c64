// Line and column of findings in a scanned text. A PositionCounter keeps a
// cursor into one text and belongs to one thread; the text must outlive it.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace sv::scan {

// Counts lines and characters (UTF-8; an invalid byte is one character)
// up to successive offsets, which must not decrease.
class PositionCounter {
 public:
  explicit PositionCounter(std::string_view text) : text_(text) {}
  // Line and column, both from 1, of the character starting at offset.
  std::pair<int, int> At(size_t offset);

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  int col_ = 1;
};

}  // namespace sv::scan
