// Finds every occurrence of a fixed set of literals in one pass over a text
// (ASCII letters folded; literals that must match in their exact case are
// checked against the text on each hit). Immutable after construction; Scan
// may run on many threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

  // Throws std::length_error when the literals need more than 32767 trie
  // states (their total length bounds the count).
  explicit LiteralMatcher(std::vector<Literal> literals);

  // Calls on_hit(start, literal index) for every occurrence of every
  // literal, ordered by start (occurrences with the same start shortest
  // first). Overlapping occurrences are all reported. The work is linear in
  // the text: at most the longest literal's length in steps per byte.
  template <class OnHit>
  void Scan(std::string_view text, OnHit&& on_hit) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    // Positions whose first three bytes begin no literal are passed over by
    // table look-ups that do not depend on one another: the first two bytes
    // give a group, the group the third bytes that may follow them. Eight
    // positions at a time go into a mask, then come the walks for its bits.
    // Literals of one byte, which only tests use, have a table of their own.
    // The last positions are walked one by one.
    const uint8_t* group_of = pair_group_.data();
    const uint64_t* third = third_bytes_.data();
    size_t i = 0;
    for (; i + 11 <= n; i += 8) {
      uint32_t mask = 0;
      for (uint32_t k = 0; k < 8; ++k) {
        uint32_t w;
        std::memcpy(&w, bytes + i + k, 4);
        uint32_t g = group_of[w & 0xFFFF];
        uint32_t b = (w >> 16) & 0xFF;
        mask |= static_cast<uint32_t>((third[g * 4 + (b >> 6)] >> (b & 63)) & 1) << k;
      }
      if (has_single_) {
        for (uint32_t k = 0; k < 8; ++k) mask |= testBit(single_.data(), bytes[i + k]) << k;
      }
      for (; mask != 0; mask &= mask - 1) {
        walk(bytes, n, i + static_cast<size_t>(__builtin_ctz(mask)), on_hit);
      }
    }
    for (; i < n; ++i) walk(bytes, n, i, on_hit);
  }

  size_t size() const { return literals_.size(); }

 private:
  static uint32_t testBit(const uint64_t* set, uint32_t bit) {
    return static_cast<uint32_t>(set[bit >> 6] >> (bit & 63)) & 1;
  }

  // Every literal that begins at i, shortest first, along the trie.
  template <class OnHit>
  void walk(const unsigned char* bytes, size_t n, size_t i, OnHit& on_hit) const {
    uint32_t state = 0;
    for (size_t j = i; j < n; ++j) {
      uint32_t cls = byte_class_[bytes[j]];
      if (cls == 0) return;
      uint32_t entry = child_[state * classes_ + cls];
      if (entry == 0) return;
      state = entry & kNoOutputMask;
      if ((entry & kHasOutput) == 0) continue;
      for (uint32_t k = out_begin_[state], e = out_begin_[state + 1]; k < e; ++k) {
        const Literal& lit = literals_[outputs_[k]];
        if (!lit.fold_case && std::memcmp(bytes + i, lit.text.data(), lit.text.size()) != 0) continue;
        on_hit(i, outputs_[k]);
      }
    }
  }

  std::vector<Literal> literals_;
  uint8_t byte_class_[256] = {};  // 0: the byte occurs in no literal
  uint32_t classes_ = 1;
  // child_[state * classes_ + class]: the trie child, 0 for none (the root
  // is no one's child), with kHasOutput set when literals end there.
  // States are numbered breadth first.
  static constexpr uint32_t kHasOutput = 0x8000;
  static constexpr uint32_t kNoOutputMask = 0x7FFF;
  std::vector<uint16_t> child_;
  // Literals ending in each state, as ranges into outputs_.
  std::vector<uint32_t> out_begin_;
  std::vector<uint32_t> outputs_;
  // Beginnings of literals in the exact bytes a text may hold them in. The
  // first two bytes index a group; group g owns the four words of bits at
  // third_bytes_[g * 4], one bit per byte that may come third (all of them
  // when a literal is those two bytes). Group 0 is empty.
  std::vector<uint8_t> pair_group_ = std::vector<uint8_t>(65536, 0);
  std::vector<uint64_t> third_bytes_;
  std::vector<uint64_t> single_ = std::vector<uint64_t>(256 / 64);
  bool has_single_ = false;
};

}  // namespace sv::detector
