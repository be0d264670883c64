#include "detector/literal_matcher.hpp"

#include <algorithm>
#include <cstring>
#include <deque>

namespace sv::detector {

namespace {

unsigned char foldByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

}  // namespace

LiteralMatcher::LiteralMatcher(std::vector<Literal> literals) : literals_(std::move(literals)) {
  // Bytes that occur in no literal share class 0, which keeps the table small.
  for (const Literal& lit : literals_) {
    for (unsigned char c : lit.text) {
      unsigned char f = foldByte(c);
      if (byte_class_[f] == 0) byte_class_[f] = static_cast<uint8_t>(classes_++);
    }
    max_length_ = std::max(max_length_, lit.text.size());
  }
  for (int c = 'A'; c <= 'Z'; ++c) byte_class_[c] = byte_class_[c + 32];

  // The trie, with per-state literal lists.
  std::vector<std::vector<uint32_t>> own{{}};
  delta_.assign(classes_, 0);
  auto newState = [&] {
    delta_.resize(delta_.size() + classes_, 0);
    own.emplace_back();
    return static_cast<uint32_t>(own.size() - 1);
  };
  for (uint32_t i = 0; i < literals_.size(); ++i) {
    uint32_t state = 0;
    for (unsigned char c : literals_[i].text) {
      uint32_t cls = byte_class_[c];
      uint32_t next = delta_[state * classes_ + cls];
      if (next == 0) {
        next = newState();
        delta_[state * classes_ + cls] = next;
      }
      state = next;
    }
    own[state].push_back(i);
  }

  // Breadth-first: failure links, and the transition table completed. A
  // row still holds only trie edges when its state is taken from the queue.
  size_t states = own.size();
  std::vector<uint32_t> fail(states, 0);
  std::vector<std::vector<uint32_t>> all(states);
  std::deque<uint32_t> queue;
  for (uint32_t cls = 0; cls < classes_; ++cls) {
    if (delta_[cls] != 0) queue.push_back(delta_[cls]);
  }
  while (!queue.empty()) {
    uint32_t state = queue.front();
    queue.pop_front();
    all[state] = own[state];
    const auto& inherited = all[fail[state]];
    all[state].insert(all[state].end(), inherited.begin(), inherited.end());
    for (uint32_t cls = 0; cls < classes_; ++cls) {
      uint32_t& next = delta_[state * classes_ + cls];
      uint32_t via_fail = delta_[fail[state] * classes_ + cls];
      if (next != 0) {
        fail[next] = via_fail;
        queue.push_back(next);
      } else {
        next = via_fail;
      }
    }
  }

  // Renumbered so that states with output come last: the scan loop then
  // needs one comparison per byte to know whether anything ends here. Table
  // entries hold row offsets (state * classes) to spare a multiplication.
  std::vector<uint32_t> order;
  for (size_t st = 0; st < states; ++st) {
    if (all[st].empty()) order.push_back(static_cast<uint32_t>(st));
  }
  first_output_row_ = static_cast<uint32_t>(order.size()) * classes_;
  for (size_t st = 0; st < states; ++st) {
    if (!all[st].empty()) order.push_back(static_cast<uint32_t>(st));
  }
  std::vector<uint32_t> renamed(states);
  for (uint32_t i = 0; i < states; ++i) renamed[order[i]] = i;  // the root stays 0
  std::vector<uint32_t> rows(states * classes_);
  out_begin_.assign(states + 1, 0);
  for (uint32_t i = 0; i < states; ++i) {
    uint32_t old = order[i];
    for (uint32_t cls = 0; cls < classes_; ++cls) {
      rows[i * classes_ + cls] = renamed[delta_[old * classes_ + cls]] * classes_;
    }
    out_begin_[i] = static_cast<uint32_t>(outputs_.size());
    outputs_.insert(outputs_.end(), all[old].begin(), all[old].end());
  }
  out_begin_[states] = static_cast<uint32_t>(outputs_.size());
  delta_ = std::move(rows);
}

void LiteralMatcher::Scan(std::string_view text,
                          const std::function<void(size_t, uint32_t)>& on_hit) const {
  // Hits are found at their last byte; a short buffer puts them in order of
  // their first byte, which is what the callers step through.
  struct Pending {
    size_t start;
    uint32_t literal;
  };
  std::vector<Pending> pending;
  auto flushUpTo = [&](size_t limit) {  // emits starts < limit
    size_t n = 0;
    while (n < pending.size() && pending[n].start < limit) {
      on_hit(pending[n].start, pending[n].literal);
      ++n;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(n));
  };

  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const uint32_t* delta = delta_.data();
  const uint8_t* cls = byte_class_;
  const uint32_t first_output = first_output_row_;
  uint32_t row = 0;
  for (size_t i = 0; i < n; ++i) {
    row = delta[row + cls[bytes[i]]];
    if (row < first_output) continue;
    uint32_t state = row / classes_;
    for (uint32_t k = out_begin_[state], e = out_begin_[state + 1]; k < e; ++k) {
      const Literal& lit = literals_[outputs_[k]];
      size_t start = i + 1 - lit.text.size();
      if (!lit.fold_case && std::memcmp(bytes + start, lit.text.data(), lit.text.size()) != 0) {
        continue;
      }
      Pending p{start, outputs_[k]};
      auto at = std::upper_bound(pending.begin(), pending.end(), p,
                                 [](const Pending& a, const Pending& b) { return a.start < b.start; });
      pending.insert(at, p);
    }
    // Any later hit ends after i, so it starts at or after i + 2 - max_length_.
    if (i + 2 >= max_length_) flushUpTo(i + 2 - max_length_);
  }
  flushUpTo(static_cast<size_t>(-1));
}

}  // namespace sv::detector
