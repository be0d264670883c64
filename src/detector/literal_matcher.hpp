// Finds every occurrence of a fixed set of literals in one pass over a text
// (Aho-Corasick over bytes, ASCII letters folded; literals that must match
// in their exact case are checked against the text on each hit).
// Immutable after construction; Scan may run on many threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sv::detector {

class LiteralMatcher {
 public:
  struct Literal {
    std::string text;
    bool fold_case;
  };

  explicit LiteralMatcher(std::vector<Literal> literals);

  // Calls on_hit(start, literal index) for every occurrence of every
  // literal, ordered by start (occurrences with the same start in no
  // particular order). Overlapping occurrences are all reported.
  void Scan(std::string_view text,
            const std::function<void(size_t start, uint32_t literal)>& on_hit) const;

  size_t size() const { return literals_.size(); }

 private:
  std::vector<Literal> literals_;
  uint8_t byte_class_[256] = {};
  uint32_t classes_ = 1;
  size_t max_length_ = 0;
  // delta_[row + class]: the next state's row (state * classes_), failures
  // resolved. States from first_output_row_ on end at least one literal.
  std::vector<uint32_t> delta_;
  uint32_t first_output_row_ = 0;
  // Literals ending in each state (own and through suffix links), as
  // ranges into outputs_.
  std::vector<uint32_t> out_begin_;
  std::vector<uint32_t> outputs_;
};

}  // namespace sv::detector
