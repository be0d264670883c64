/*
 * Gives each rule's candidate match ends for a text from one Vectorscan pass. Load uses the
 * serialized database only when its digest matches the rule table, its reach has one entry per
 * rule, and it deserializes and gets scratch space on this CPU; otherwise it compiles one. Get
 * builds the program's Prefilter once from the embedded arrays. Scan gives each thread a scratch
 * cloned from the prototype, keyed by the Prefilter's serial. hs_scan then feeds onMatch, which
 * grows per-rule runs of end offsets, and tidy sorts and joins those runs.
 */
#include "detector/prefilter.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>

#include "detector/prefilter_embedded.hpp"
#include "platform/memory.hpp"

namespace sv::detector {

namespace {

// Starts at 1, so a thread's initial serial of 0 never matches a Prefilter. Each Prefilter takes a
// fresh number, so a scratch cloned for a destroyed one is never reused by a later one.
std::atomic<uint64_t> next_serial{1};

// This thread's scratch space for the Prefilter of one serial number.
struct ThreadScratch {
  // 0 means no scratch has been cloned on this thread.
  uint64_t serial = 0;
  hs_scratch_t* scratch = nullptr;
  ~ThreadScratch() {
    if (scratch != nullptr) hs_free_scratch(scratch);
  }
};
// One slot per thread, freed at thread exit. A thread that switches between two Prefilters clones
// again on each switch.
thread_local ThreadScratch this_thread_scratch;

// A loaded database (about a megabyte) and a scratch space are written
// whole as soon as they are allocated, so their pages are mapped in one
// call rather than one fault at a time.
void* allocateWritten(size_t size) {
  void* data = std::malloc(size);
  if (data != nullptr) platform::Prefault(data, size);
  return data;
}

std::string hsErrorText(hs_error_t rc) {
  switch (rc) {
    case HS_NOMEM: return "out of memory";
    case HS_DB_VERSION_ERROR: return "made by another Vectorscan version";
    case HS_DB_PLATFORM_ERROR: return "made for another CPU";
    case HS_DB_MODE_ERROR: return "made for another mode";
    case HS_BAD_ALIGN: return "badly aligned";
    case HS_BAD_ALLOC: return "badly aligned memory";
    case HS_ARCH_ERROR: return "this CPU lacks the instructions Vectorscan needs (SSSE3)";
    case HS_INVALID: return "not a database";
    default: return "Vectorscan error " + std::to_string(rc);
  }
}

struct ScanState {
  Candidates* out;
  unsigned fold_id;
};

// Rule i's ends carry id i. Id fold_id (the rule count) only flags a folded letter. Id fold_id + 1
// + i is rule i's head. An end inside the last run or just past it extends that run: with {5,7},
// end 8 gives {5,8}, while end 10 opens {10,10}. Returning 0 keeps the scan going.
int onMatch(unsigned id, unsigned long long, unsigned long long to, unsigned, void* context) {
  auto* state = static_cast<ScanState*>(context);
  if (id == state->fold_id) {
    state->out->folded_letter = true;
    return 0;
  }
  auto& runs = id < state->fold_id ? state->out->ends[id] : state->out->heads[id - state->fold_id - 1];
  auto end = static_cast<size_t>(to);
  if (!runs.empty() && end >= runs.back().first && end <= runs.back().last + 1) {
    runs.back().last = std::max(runs.back().last, end);
  } else {
    runs.push_back({end, end});
  }
  return 0;
}

// Ends may come out of order (assertions); puts the runs in order and
// joins those that touch.
void tidy(std::vector<Candidates::Run>& runs) {
  // Fast path for runs that are already sorted and where each run starts at least two past the
  // previous last, so nothing needs to change.
  if (std::is_sorted(runs.begin(), runs.end(), [](auto& a, auto& b) { return a.first < b.first; })) {
    bool disjoint = true;
    for (size_t i = 1; i < runs.size() && disjoint; ++i) disjoint = runs[i].first > runs[i - 1].last + 1;
    if (disjoint) return;
  }
  std::sort(runs.begin(), runs.end(), [](auto& a, auto& b) { return a.first < b.first; });
  // Joins runs that overlap or touch after sorting: {3,5},{6,9} becomes {3,9}, while {3,5},{7,7}
  // stay apart. The caller passes only non-empty runs, so kept + 1 is at least 1.
  size_t kept = 0;
  for (size_t i = 1; i < runs.size(); ++i) {
    if (runs[i].first <= runs[kept].last + 1) {
      runs[kept].last = std::max(runs[kept].last, runs[i].last);
    } else {
      runs[++kept] = runs[i];
    }
  }
  runs.resize(kept + 1);
}

std::vector<ByteSet> firstBytesOf(const std::vector<RuleDef>& table) {
  std::vector<ByteSet> first;
  for (const RuleDef& def : table) first.push_back(FirstBytes(def.pattern));
  return first;
}

}  // namespace

Prefilter::Prefilter(HsDatabase db, std::vector<RuleReach> reach, std::vector<ByteSet> first, bool compiled)
    : db_(std::move(db)),
      reach_(std::move(reach)),
      first_(std::move(first)),
      compiled_(compiled),
      serial_(next_serial++) {}

Prefilter::~Prefilter() {
  if (prototype_ != nullptr) hs_free_scratch(prototype_);
}

Result<std::unique_ptr<Prefilter>> Prefilter::Load(std::string_view bytes, uint64_t digest,
                                                   std::vector<RuleReach> reach, std::vector<ByteSet> first) {
  const auto& table = RuleTable();
  // Covers the default empty `first` as well as a count that belongs to another table.
  if (first.size() != table.size()) first = firstBytesOf(table);
  std::unique_ptr<Prefilter> made;
  // The allocators are installed once per process and before the first deserialize, so the
  // database's pages come prefaulted.
  static const bool allocators_set = hs_set_database_allocator(allocateWritten, std::free) == HS_SUCCESS &&
                                     hs_set_scratch_allocator(allocateWritten, std::free) == HS_SUCCESS;
  (void)allocators_set;
  if (digest == TableDigest(table) && reach.size() == table.size()) {
    hs_database_t* db = nullptr;
    if (hs_deserialize_database(bytes.data(), bytes.size(), &db) == HS_SUCCESS) {
      // `first` is copied rather than moved, because the compile path below still needs it when
      // scratch allocation fails.
      made.reset(new Prefilter(HsDatabase(db), std::move(reach), first, false));
      // Scratch space is only given for a database this CPU can run.
      if (hs_alloc_scratch(made->db_.get(), &made->prototype_) != HS_SUCCESS) made.reset();
    }
  }
  if (made) return made;
  // The embedded database does not fit: compile one for this CPU.
  auto hs = platform::LoadVectorscanCompiler();
  if (!hs) return Wrap("compiling the rule database", hs.error());
  if (hs_error_t rc = (*hs)->valid_platform(); rc != HS_SUCCESS) {
    return Fail("compiling the rule database: " + hsErrorText(rc));
  }
  // Reach is recomputed because the given one may describe another table.
  std::vector<RuleReach> computed = ReachOf(**hs, table);
  auto db = CompilePrefilter(**hs, table, computed, nullptr);
  if (!db) return Wrap("compiling the rule database", db.error());
  made.reset(new Prefilter(std::move(*db), std::move(computed), std::move(first), true));
  if (hs_error_t rc = hs_alloc_scratch(made->db_.get(), &made->prototype_); rc != HS_SUCCESS) {
    return Fail("preparing the rule database: " + hsErrorText(rc));
  }
  return made;
}

Result<const Prefilter*> Prefilter::Get() {
  // The first caller runs this once. A failure is kept as well, so later calls return the same
  // error without retrying.
  static const Result<std::unique_ptr<Prefilter>> loaded = [] {
    std::vector<RuleReach> reach;
    for (size_t i = 0; i < embedded::kRuleCount; ++i) {
      reach.push_back({embedded::kMaxBytes[i], embedded::kCrossesLines[i], embedded::kHeadMin[i],
                       embedded::kHeadMax[i], embedded::kHeadAfterBlanks[i], embedded::kMarksLines[i]});
    }
    // Each rule's first bytes as 32 bytes of bits, lowest byte value first.
    std::vector<ByteSet> first(embedded::kRuleCount);
    for (size_t i = 0; i < embedded::kRuleCount; ++i) {
      for (size_t b = 0; b < 256; ++b) {
        // Byte value b is bit b % 8 of byte b / 8 in rule i's 32-byte block; 'A' (65) is bit 1 of
        // byte 8.
        first[i][b] = (static_cast<unsigned char>(embedded::kFirstBytes[i * 32 + b / 8]) >> (b % 8) & 1) != 0;
      }
    }
    return Load(std::string_view(embedded::kDatabase, embedded::kDatabaseSize), embedded::kTableDigest,
                std::move(reach), std::move(first));
  }();
  if (!loaded) return std::unexpected(loaded.error());
  return loaded->get();
}

size_t EarliestStart(const RuleReach& reach, std::string_view text, size_t head_end) {
  // Clamped at 0. With head_end 10 and head_max 4 the start is 6; with head_after_blanks and
  // text[5] a space, it moves back to 5.
  size_t at = head_end > reach.head_max ? head_end - reach.head_max : 0;
  if (reach.head_after_blanks) {
    // The blanks RE2's \s takes.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    while (at > 0 && blank(text[at - 1])) --at;
  }
  return at;
}

Status Prefilter::Scan(std::string_view text, Candidates& out) const {
  // hs_scan takes the length as an unsigned.
  if (text.size() >= UINT_MAX) return Fail("a text of 4 GiB or more");
  ThreadScratch& mine = this_thread_scratch;
  // The stale scratch is dropped and the serial cleared first, so a failed clone leaves no scratch
  // rather than one for another database.
  if (mine.serial != serial_) {
    if (mine.scratch != nullptr) hs_free_scratch(mine.scratch);
    mine.scratch = nullptr;
    mine.serial = 0;
    // hs_clone_scratch reads the shared prototype.
    std::lock_guard lock(clone_mu_);  // one thread at a time reads the prototype
    if (hs_error_t rc = hs_clone_scratch(prototype_, &mine.scratch); rc != HS_SUCCESS) {
      return Fail("scratch space for the rule database: " + hsErrorText(rc));
    }
    mine.serial = serial_;
  }
  // The runs are emptied, not freed: a caller that keeps `out` from text
  // to text allocates nothing once they have grown.
  out.ends.resize(reach_.size());
  out.heads.resize(reach_.size());
  for (auto* list : {&out.ends, &out.heads}) {
    for (auto& runs : *list) runs.clear();
  }
  out.folded_letter = false;
  // fold_id is the rule count, which splits the ids as onMatch expects.
  ScanState state{&out, static_cast<unsigned>(reach_.size())};
  hs_error_t rc = hs_scan(db_.get(), text.data(), static_cast<unsigned>(text.size()), 0, mine.scratch,
                          onMatch, &state);
  if (rc != HS_SUCCESS) return Fail("scanning with the rule database: " + hsErrorText(rc));
  // Assertions can report ends out of order, so each non-empty list is put in order and joined
  // here.
  for (auto* list : {&out.ends, &out.heads}) {
    for (auto& runs : *list) {
      if (!runs.empty()) tidy(runs);
    }
  }
  return {};
}

}  // namespace sv::detector
