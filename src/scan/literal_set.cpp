#include "scan/literal_set.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/memory.hpp"
#include "util/secret.hpp"

namespace sv::scan {
namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// The first four bytes of a literal, or of a place in the text, hashed
// to a bit of the filter.
uint32_t quadHash(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 0x9E3779B1u) >> (32 - kQuadBits);
}

}  // namespace

LiteralSet::LiteralSet(const std::vector<std::string_view>& literals) { build(literals); }

LiteralSet::~LiteralSet() { wipe(); }

void LiteralSet::wipe() {
  Wipe(offset_);
  Wipe(index_);
  Wipe(class_of_);
  Wipe(quads_);
  Wipe(next_);
  Wipe(depth_);
  Wipe(pending_);
  Wipe(out_begin_);
  Wipe(out_);
}

std::string_view LiteralSet::literal(size_t k) const {
  return bytes_.View().substr(offset_[k], offset_[k + 1] - offset_[k]);
}

void LiteralSet::build(const std::vector<std::string_view>& literals) {
  // Every size is known before anything is filled in, so no table is ever
  // moved and no copy of the literals is left in freed memory.
  size_t total = 0, states = 1;
  for (std::string_view l : literals) {
    if (l.size() < kMinBytes) continue;
    total += l.size();
    states += std::min(l.size(), kDepth);
    ++count_;
  }
  bytes_.Resize(total);
  offset_.reserve(count_ + 1);
  index_.reserve(count_);
  size_t at = 0;
  for (size_t k = 0; k < literals.size(); ++k) {
    if (literals[k].size() < kMinBytes) continue;
    offset_.push_back(at);
    index_.push_back(static_cast<uint32_t>(k));
    std::copy(literals[k].begin(), literals[k].end(), bytes_.data() + at);
    at += literals[k].size();
  }
  offset_.push_back(at);

  class_of_.assign(256, 0);
  quads_.assign((size_t{1} << kQuadBits) / 64, 0);
  for (size_t k = 0; k < count_; ++k) {
    std::string_view l = literal(k);
    for (size_t i = 0; i < std::min(l.size(), kDepth); ++i) {
      auto b = static_cast<unsigned char>(l[i]);
      if (class_of_[b] == 0) class_of_[b] = static_cast<uint16_t>(classes_++);
    }
  }
  // Every literal holds `stride_` four-byte windows within its first
  // shortest-literal's length, so checking one place in each stride_ of
  // the text cannot miss where one begins.
  size_t shortest = count_ > 0 ? literal(0).size() : kMinBytes;
  for (size_t k = 0; k < count_; ++k) shortest = std::min(shortest, literal(k).size());
  stride_ = shortest - 3;
  for (size_t k = 0; k < count_; ++k) {
    for (size_t w = 0; w < stride_; ++w) {
      uint32_t h = quadHash(literal(k).data() + w);
      quads_[h / 64] |= uint64_t{1} << (h % 64);
    }
  }

  // The trie of the first kDepth bytes of each literal. Its table (up to
  // 4 KiB a literal) is written whole at once, so its pages are mapped in
  // one call rather than a fault each.
  next_.reserve(states * classes_);
  platform::Prefault(next_.data(), states * classes_ * sizeof(uint32_t));
  next_.assign(states * classes_, kNone);
  depth_.assign(states, 0);
  std::vector<bool> extends(states, false);
  std::vector<std::vector<uint32_t>> ends(states);
  uint32_t used = 1;
  for (size_t k = 0; k < count_; ++k) {
    std::string_view l = literal(k);
    uint32_t s = 0;
    for (size_t i = 0; i < std::min(l.size(), kDepth); ++i) {
      uint32_t& t = next_[s * classes_ + class_of_[static_cast<unsigned char>(l[i])]];
      extends[s] = true;
      if (t == kNone) {
        t = used++;
        depth_[t] = depth_[s] + 1;
      }
      s = t;
    }
    ends[s].push_back(static_cast<uint32_t>(k));
  }

  // Breadth first: each state's missing transitions become those of its
  // failure state, and its outputs gain the failure state's.
  std::vector<uint32_t> fail(used, 0), queue;
  queue.reserve(used);
  pending_.assign(used, 0);
  for (size_t c = 0; c < classes_; ++c) {
    uint32_t& t = next_[c];
    if (t == kNone) {
      t = 0;
    } else {
      queue.push_back(t);
    }
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    uint32_t s = queue[head];
    pending_[s] = extends[s] ? depth_[s] : pending_[fail[s]];
    const std::vector<uint32_t>& inherited = ends[fail[s]];
    ends[s].insert(ends[s].end(), inherited.begin(), inherited.end());
    for (size_t c = 0; c < classes_; ++c) {
      uint32_t& t = next_[s * classes_ + c];
      uint32_t via_fail = next_[fail[s] * classes_ + c];
      if (t == kNone) {
        t = via_fail;
      } else {
        fail[t] = via_fail;
        queue.push_back(t);
      }
    }
  }
  out_begin_.reserve(used + 1);
  for (uint32_t s = 0; s < used; ++s) {
    out_begin_.push_back(static_cast<uint32_t>(out_.size()));
    out_.insert(out_.end(), ends[s].begin(), ends[s].end());
  }
  out_begin_.push_back(static_cast<uint32_t>(out_.size()));
}

LiteralSet::Found LiteralSet::Find(std::string_view text) const {
  Found found;
  const size_t n = text.size();
  found.tail_start = n;
  if (count_ == 0 || n == 0) return found;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  auto in_filter = [&](size_t p) {
    uint32_t h = quadHash(text.data() + p);
    return (quads_[h / 64] >> (h % 64) & 1) != 0;
  };
  // A literal whose automaton part ends just before `end` in state s.
  auto report = [&](uint32_t s, size_t end) {
    for (uint32_t o = out_begin_[s]; o < out_begin_[s + 1]; ++o) {
      std::string_view l = literal(out_[o]);
      size_t start = end - std::min(l.size(), kDepth);
      if (l.size() > kDepth) {
        std::string_view rest = text.substr(start);
        if (rest.size() < l.size()) {
          // Cut off by the end: it may still come whole.
          if (l.starts_with(rest)) found.tail_start = std::min(found.tail_start, start);
          continue;
        }
        if (rest.substr(kDepth, l.size() - kDepth) != l.substr(kDepth)) continue;
      }
      found.matches.push_back({start, start + l.size(), index_[out_[o]]});
    }
  };

  size_t i = 0;
  uint32_t s = 0;
  while (i < n) {
    // From the start state: a literal beginning anywhere in i, ...,
    // i + stride_ - 1 has one of its windows at i + stride_ - 1, so when
    // the filter holds none there, all of those places are passed over
    // without changing what is found. The last few bytes go through the
    // automaton.
    while (i + stride_ + 3 <= n && !in_filter(i + stride_ - 1)) i += stride_;
    const size_t entry = i;
    s = 0;
    for (; i < n; ++i) {
      s = next_[s * classes_ + class_of_[byte(i)]];
      if (out_begin_[s] != out_begin_[s + 1]) report(s, i + 1);
      // Fewer than four bytes into any literal: the filter may take over
      // again where that beginning starts, once past the entry.
      if (depth_[s] < 4 && i + 1 - depth_[s] > entry) {
        i = i + 1 - depth_[s];
        break;
      }
    }
  }
  // The longest end of the text that the automaton holds as a beginning
  // of a literal (longer ones were noted as they were reported).
  found.tail_start = std::min(found.tail_start, n - pending_[s]);
  return found;
}

}  // namespace sv::scan
