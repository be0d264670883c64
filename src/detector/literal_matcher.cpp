#include "detector/literal_matcher.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

namespace sv::detector {

namespace {

unsigned char foldByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// The byte strings a text may hold `text` as: each ASCII letter in either
// case when the literal is folded, the literal itself when it is not.
std::vector<std::string> spellings(std::string_view text, bool fold) {
  std::vector<std::string> out = {""};
  for (unsigned char c : text) {
    std::vector<std::string> next;
    for (const std::string& s : out) {
      next.push_back(s + static_cast<char>(c));
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (fold && letter) next.push_back(s + static_cast<char>(c ^ 0x20));
    }
    out = std::move(next);
  }
  return out;
}

void setBit(std::vector<uint64_t>& set, uint32_t bit) { set[bit >> 6] |= uint64_t{1} << (bit & 63); }

}  // namespace

LiteralMatcher::LiteralMatcher(std::vector<Literal> literals) : literals_(std::move(literals)) {
  // Bytes that occur in no literal share class 0, which keeps the table small.
  for (const Literal& lit : literals_) {
    for (unsigned char c : lit.text) {
      unsigned char f = foldByte(c);
      if (byte_class_[f] == 0) byte_class_[f] = static_cast<uint8_t>(classes_++);
    }
  }
  for (int c = 'A'; c <= 'Z'; ++c) byte_class_[c] = byte_class_[c + 32];

  // The trie over folded bytes, with per-state literal lists.
  std::vector<std::vector<uint32_t>> own{{}};
  std::vector<uint32_t> edges(classes_, 0);
  for (uint32_t i = 0; i < literals_.size(); ++i) {
    uint32_t state = 0;
    for (unsigned char c : literals_[i].text) {
      size_t at = state * classes_ + byte_class_[c];
      if (edges[at] == 0) {
        edges[at] = static_cast<uint32_t>(own.size());
        edges.resize(edges.size() + classes_, 0);
        own.emplace_back();
      }
      state = edges[at];
    }
    own[state].push_back(i);
  }
  if (own.size() > kNoOutputMask) throw std::length_error("literal matcher: too many trie states");

  // Renumbered breadth first, so that the shallow states every walk passes
  // through share a few cache lines.
  std::vector<uint32_t> order = {0};
  std::vector<uint32_t> renamed(own.size(), 0);
  for (size_t k = 0; k < order.size(); ++k) {
    for (uint32_t cls = 0; cls < classes_; ++cls) {
      uint32_t next = edges[order[k] * classes_ + cls];
      if (next == 0) continue;
      renamed[next] = static_cast<uint32_t>(order.size());
      order.push_back(next);
    }
  }
  child_.assign(own.size() * classes_, 0);
  for (size_t k = 0; k < order.size(); ++k) {
    for (uint32_t cls = 0; cls < classes_; ++cls) {
      uint32_t next = edges[order[k] * classes_ + cls];
      if (next == 0) continue;
      uint32_t entry = renamed[next] | (own[next].empty() ? 0 : kHasOutput);
      child_[k * classes_ + cls] = static_cast<uint16_t>(entry);
    }
  }
  out_begin_.assign(own.size() + 1, 0);
  for (size_t k = 0; k < order.size(); ++k) {
    std::vector<uint32_t>& list = own[order[k]];
    std::stable_sort(list.begin(), list.end(), [&](uint32_t a, uint32_t b) {  // shortest first
      return literals_[a].text.size() < literals_[b].text.size();
    });
    out_begin_[k] = static_cast<uint32_t>(outputs_.size());
    outputs_.insert(outputs_.end(), list.begin(), list.end());
  }
  out_begin_[own.size()] = static_cast<uint32_t>(outputs_.size());

  // The third bytes that may follow each pair, then one group per distinct
  // set. Sets past the last group a byte can name share it; a wider set only
  // means more walks.
  std::map<uint32_t, std::array<uint64_t, 4>> after;  // by pair, in pair order
  for (const Literal& lit : literals_) {
    if (lit.text.size() == 1) {
      for (const std::string& s : spellings(lit.text, lit.fold_case)) {
        setBit(single_, static_cast<unsigned char>(s[0]));
      }
      has_single_ = true;
      continue;
    }
    if (lit.text.empty()) continue;
    size_t head = std::min<size_t>(lit.text.size(), 3);
    for (const std::string& s : spellings(std::string_view(lit.text).substr(0, head), lit.fold_case)) {
      auto& set = after[static_cast<unsigned char>(s[0]) | (static_cast<unsigned char>(s[1]) << 8)];
      if (head == 2) set.fill(~uint64_t{0});
      if (head == 3) {
        auto c = static_cast<unsigned char>(s[2]);
        set[c >> 6] |= uint64_t{1} << (c & 63);
      }
    }
  }
  std::vector<std::array<uint64_t, 4>> groups = {{}};
  for (const auto& [pair, set] : after) {
    auto it = std::find(groups.begin(), groups.end(), set);
    if (it == groups.end() && groups.size() <= 255) it = groups.insert(groups.end(), set);
    if (it == groups.end()) {
      it = groups.end() - 1;
      for (int w = 0; w < 4; ++w) (*it)[w] |= set[w];
    }
    pair_group_[pair] = static_cast<uint8_t>(it - groups.begin());
  }
  for (const auto& set : groups) third_bytes_.insert(third_bytes_.end(), set.begin(), set.end());
}

}  // namespace sv::detector
