// The Vectorscan prefilter in front of the rules: one pass over a text
// gives, for each rule, the places where a match of it may end (a superset
// of the real ends). The program's database is the one embedded at build
// time; where it does not fit the running CPU (or was made from another
// table) one is compiled on first use instead. A Prefilter never changes
// once made; Scan may run on many threads at once (each keeps its own
// scratch space).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "detector/prefilter_database.hpp"
#include "util/error.hpp"

namespace sv::detector {

// The candidate match ends of one text: per rule, runs of consecutive end
// offsets [first, last], ascending and disjoint (for a rule that marks
// lines, the ends of its marker).
struct Candidates {
  struct Run {
    size_t first;
    size_t last;
  };
  std::vector<std::vector<Run>> ends;   // by rule index
  std::vector<std::vector<Run>> heads;  // where rules' heads end, by rule index
  bool folded_letter = false;          // the text holds KELVIN SIGN or LONG S
};

// The earliest place where a match of a rule with a head (RuleReach) may
// begin when its head ends at `head_end`.
size_t EarliestStart(const RuleReach& reach, std::string_view text, size_t head_end);

class Prefilter {
 public:
  // The program's prefilter, loaded (or compiled) on first use. Fails when
  // the embedded database cannot be loaded and no database can be compiled
  // either, with the reason.
  static Result<const Prefilter*> Get();

  // A prefilter for the rule table from serialized bytes; bytes that do not
  // load on this CPU, or that were made from another table (`digest`), are
  // replaced by a database compiled now. `reach` is used as it is when the
  // bytes load, computed afresh otherwise; so is `first` (each rule's
  // FirstBytes), which is also computed when not given.
  static Result<std::unique_ptr<Prefilter>> Load(std::string_view bytes, uint64_t digest,
                                                 std::vector<RuleReach> reach, std::vector<ByteSet> first = {});

  ~Prefilter();
  Prefilter(const Prefilter&) = delete;
  Prefilter& operator=(const Prefilter&) = delete;

  // Fills `out` for `text`. Fails when Vectorscan cannot scan it (scratch
  // space not to be had, a text of 4 GiB or more).
  Status Scan(std::string_view text, Candidates& out) const;

  const RuleReach& Reach(size_t rule) const { return reach_[rule]; }
  const ByteSet& FirstBytesOf(size_t rule) const { return first_[rule]; }
  bool Compiled() const { return compiled_; }  // made at run time, not loaded

 private:
  Prefilter(HsDatabase db, std::vector<RuleReach> reach, std::vector<ByteSet> first, bool compiled);

  HsDatabase db_;
  hs_scratch_t* prototype_ = nullptr;  // cloned once per thread
  mutable std::mutex clone_mu_;
  std::vector<RuleReach> reach_;
  std::vector<ByteSet> first_;  // FirstBytes of each rule
  bool compiled_;
  uint64_t serial_;  // tells one Prefilter's scratch spaces from another's
};

}  // namespace sv::detector
