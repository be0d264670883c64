// A set of byte strings found in a text in one pass, whatever their number:
// an Aho–Corasick automaton over the first bytes of each literal (its
// transitions as one dense table over the byte classes the literals use),
// with a filter on hashed four-byte windows of the literals' beginnings
// that passes over, a few bytes at a step, the stretches where none can
// begin. Longer literals are confirmed byte by byte
// past the automaton's depth.
//
// The automaton spells out the literals, so every table is zeroed when the
// set is destroyed; the literals themselves are kept in a Secret. A built
// set never changes and may serve any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "util/secret.hpp"

namespace sv::scan {

// Bits of the four-byte filter: 128 KiB, few false hits for thousands of
// literals.
inline constexpr unsigned kQuadBits = 20;

class LiteralSet {
 public:
  // Literals shorter than kMinBytes are left out; they would match almost
  // anywhere (callers keep to 8 bytes or more).
  static constexpr size_t kMinBytes = 4;
  explicit LiteralSet(const std::vector<std::string_view>& literals);
  ~LiteralSet();
  LiteralSet(const LiteralSet&) = delete;
  LiteralSet& operator=(const LiteralSet&) = delete;
  LiteralSet(LiteralSet&&) = default;
  LiteralSet& operator=(LiteralSet&&) = default;

  struct Match {
    size_t start;
    size_t end;
    size_t literal;  // its place in the list given to the constructor
  };
  struct Found {
    std::vector<Match> matches;  // every occurrence, overlaps included, by end
    // Where the longest end of the text that could begin a literal starts
    // (a proper prefix of one, cut off by the end): text.size() when none.
    size_t tail_start = 0;
  };

  Found Find(std::string_view text) const;
  bool empty() const { return count_ == 0; }

 private:
  // Bytes of each literal in the automaton. Literals that share their
  // first kDepth bytes are told apart by comparing the rest where those
  // bytes are found; a deeper automaton would tell them apart sooner but
  // costs a larger table to build before the first byte is read.
  static constexpr size_t kDepth = 16;

  std::string_view literal(size_t k) const;
  void build(const std::vector<std::string_view>& literals);
  void wipe();

  Secret bytes_;                  // the literals, one after the other
  std::vector<size_t> offset_;    // literal k is bytes_[offset_[k], offset_[k+1])
  std::vector<uint32_t> index_;   // the literals kept, by their place in the given list
  size_t count_ = 0;
  size_t classes_ = 1;            // class 0: every byte no literal uses here
  std::vector<uint16_t> class_of_;  // 256 entries
  size_t stride_ = 1;               // the shortest literal's length less 3
  // Bit h set: a window of four bytes at offsets 0 to stride_ - 1 of some
  // literal hashes to h.
  std::vector<uint64_t> quads_;
  std::vector<uint32_t> next_;      // state * classes_ + class -> state
  std::vector<uint32_t> depth_;
  // Per state: the length of the longest end of what was read that is a
  // proper beginning of a literal within the automaton's depth.
  std::vector<uint32_t> pending_;
  std::vector<uint32_t> out_begin_;  // outputs of state s: out_[out_begin_[s], out_begin_[s+1])
  std::vector<uint32_t> out_;        // kept literals whose automaton part ends in that state
};

}  // namespace sv::scan
