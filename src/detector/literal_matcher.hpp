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
    // Positions whose first three bytes begin no literal of three bytes or
    // more, and whose first two bytes are no literal of two, are passed over
    // by table look-ups that do not depend on one another. Literals of one
    // byte, which only tests use, have a table of their own. The last
    // positions are walked one by one.
    const uint64_t* triple = triple_.data();
    const uint64_t* pair = pair_.data();
    size_t i = 0;
    // Eight positions at a time into a mask, then the walks for its bits.
    for (; i + 11 <= n; i += 8) {
      uint32_t mask = 0;
      for (uint32_t k = 0; k < 8; ++k) {
        uint32_t w;
        std::memcpy(&w, bytes + i + k, 4);
        uint32_t hit = testBit(triple, tripleSlot(w & 0xFFFFFF)) | testBit(pair, w & 0xFFFF);
        mask |= hit << k;
      }
      if (has_single_) {
        for (uint32_t k = 0; k < 8; ++k) mask |= testBit(single_.data(), bytes[i + k]) << k;
      }
      while (mask != 0) {
        walk(bytes, n, i + static_cast<size_t>(__builtin_ctz(mask)), on_hit);
        mask &= mask - 1;
      }
    }
    for (; i < n; ++i) walk(bytes, n, i, on_hit);
  }

  size_t size() const { return literals_.size(); }

 private:
  static constexpr int kTripleBits = 17;
  static uint32_t tripleSlot(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kTripleBits); }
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
  // Beginnings of literals in the exact bytes a text may hold them in: the
  // first three bytes (hashed), or the whole of a literal of one or two.
  std::vector<uint64_t> triple_ = std::vector<uint64_t>((size_t{1} << kTripleBits) / 64);
  std::vector<uint64_t> pair_ = std::vector<uint64_t>(65536 / 64);
  std::vector<uint64_t> single_ = std::vector<uint64_t>(256 / 64);
  bool has_single_ = false;
};

}  // namespace sv::detector
