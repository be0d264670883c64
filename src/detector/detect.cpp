#include "detector/detect.hpp"

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "detector/literal_matcher.hpp"
#include "detector/rules.hpp"
#include "util/utf8.hpp"

namespace sv::detector {

namespace {

// The only characters outside ASCII that (?i) folds onto ASCII letters:
// KELVIN SIGN (k) and LATIN SMALL LETTER LONG S (s). A text holding either
// gets its case-insensitive rules run over the whole text, since the
// literal pass folds ASCII only.
constexpr std::string_view kKelvin = "\xE2\x84\xAA";
constexpr std::string_view kLongS = "\xC5\xBF";
constexpr int kFoldMarker = -1;
// The rules of one literal are kept as bits of a word during a hit.
constexpr size_t kMaxUsers = 32;

struct Engine {
  std::unique_ptr<LiteralMatcher> matcher;
  std::vector<std::vector<int>> users;  // literal index -> rule indices (or kFoldMarker)
  // For a literal that begins the matches of several rules ("https://"):
  // the alternation of their patterns, so that one attempt tells when none
  // of them matches there.
  std::vector<std::unique_ptr<RE2>> combined;
  std::vector<uint32_t> length;  // literal index -> its length in bytes
  // rule index -> the bytes passed over after its literal, and those of
  // which one must come next (all when the rule lists none)
  std::vector<std::bitset<256>> skip;
  std::vector<std::bitset<256>> follow;
  std::vector<std::string_view> needles;  // the distinct `needs` and `holds` strings
  std::vector<int> needs_of;              // rule index -> into needles, or -1
  std::vector<int> holds_of;              // rule index -> into needles, or -1
};

const Engine& engine() {
  static const Engine built = [] {
    Engine e;
    std::vector<LiteralMatcher::Literal> literals;
    auto add = [&](std::string_view text, bool fold, int user) {
      for (size_t i = 0; i < literals.size(); ++i) {
        if (literals[i].text == text && literals[i].fold_case == fold) {
          e.users[i].push_back(user);
          return;
        }
      }
      literals.push_back({std::string(text), fold});
      e.users.push_back({user});
    };
    const auto& rules = Rules();
    for (size_t r = 0; r < rules.size(); ++r) {
      std::string_view list = rules[r].def->literals;
      while (!list.empty()) {
        size_t bar = list.find('|');
        add(list.substr(0, bar), rules[r].fold_case, static_cast<int>(r));
        list = bar == std::string_view::npos ? std::string_view() : list.substr(bar + 1);
      }
    }
    add(kKelvin, false, kFoldMarker);
    add(kLongS, false, kFoldMarker);
    for (const auto& lit : literals) e.length.push_back(static_cast<uint32_t>(lit.text.size()));
    for (const Rule& rule : rules) {
      auto bytes = [&](std::string_view list) {
        std::bitset<256> set;
        for (unsigned char c : list) {
          set.set(c);
          bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
          if (rule.fold_case && letter) set.set(c ^ 0x20);
        }
        return set;
      };
      e.skip.push_back(bytes(rule.def->skip));
      e.follow.push_back(rule.def->follow.empty() ? std::bitset<256>().set() : bytes(rule.def->follow));
      auto needle = [&](std::string_view text) {
        if (text.empty()) return -1;
        for (size_t k = 0; k < e.needles.size(); ++k) {
          if (e.needles[k] == text) return static_cast<int>(k);
        }
        e.needles.push_back(text);
        return static_cast<int>(e.needles.size() - 1);
      };
      e.needs_of.push_back(needle(rule.def->needs));
      e.holds_of.push_back(needle(rule.def->holds));
    }
    for (const auto& list : e.users) {
      if (list.size() > kMaxUsers) throw std::length_error("detector: a literal begins too many rules");
    }
    e.combined.resize(literals.size());
    for (size_t i = 0; i < literals.size(); ++i) {
      std::string alternation;
      int count = 0;
      for (int user : e.users[i]) {
        if (user == kFoldMarker || rules[static_cast<size_t>(user)].def->start != StartModel::AtLiteral) {
          continue;
        }
        // An inline flag group such as (?i) holds to the end of its group.
        alternation += (count++ ? "|(?:" : "(?:") + std::string(rules[static_cast<size_t>(user)].def->pattern) + ")";
      }
      if (count < 2) continue;
      RE2::Options options;
      options.set_log_errors(false);
      auto re = std::make_unique<RE2>(alternation, options);
      if (re->ok()) e.combined[i] = std::move(re);
    }
    e.matcher = std::make_unique<LiteralMatcher>(std::move(literals));
    return e;
  }();
  return built;
}

constexpr int kMaxGroups = 4;

// Turns a match into a finding when its secret group took part.
void record(const Rule& rule, std::string_view text, const re2::StringPiece* groups,
            int ngroups, std::vector<Finding>& out) {
  int g = rule.secret_group;
  if (g >= ngroups || groups[g].data() == nullptr) return;
  size_t start = static_cast<size_t>(groups[g].data() - text.data());
  out.push_back(Finding{kSecretType, start, start + groups[g].size(),
                        std::string(groups[g].data(), groups[g].size()), rule.confidence, "",
                        rule.id});
}

int groupsWanted(const Rule& rule) {
  // RE2 refuses a request for more groups than the pattern has; such a rule
  // still matches (and moves the search on) but yields nothing.
  int available = 1 + rule.pattern->NumberOfCapturingGroups();
  int wanted = rule.secret_group + 1;
  return std::min(std::min(wanted, available), kMaxGroups);
}

// Successive non-overlapping matches of one rule from `from` to the end.
void everyMatch(const Rule& rule, std::string_view text, size_t from, std::vector<Finding>& out) {
  re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece groups[kMaxGroups];
  int n = groupsWanted(rule);
  size_t pos = from;
  while (pos <= text.size() &&
         rule.pattern->Match(whole, pos, text.size(), RE2::UNANCHORED, groups, n)) {
    record(rule, text, groups, n, out);
    size_t start = static_cast<size_t>(groups[0].data() - text.data());
    size_t end = start + groups[0].size();
    pos = end > start ? end : end + 1;  // no rule matches empty; never loop
  }
}

bool isRe2Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Anchored attempts that run far (`[^;]+` after a literal that recurs
// inside the run) would cost time quadratic in the text. The meter times
// the first attempts and then every eighth, and says when their cost has
// reached roughly that of one plain search over the whole text; the caller
// then stops attempting at single places. Which way runs never changes the
// findings.
class CostMeter {
 public:
  explicit CostMeter(size_t text_size) : budget_ns_(50'000 + 2 * static_cast<int64_t>(text_size)) {}

  template <class F>
  bool Measure(F&& attempt) {
    ++attempts_;
    if (attempts_ > 8 && (attempts_ & 7) != 0) return attempt();
    auto t0 = std::chrono::steady_clock::now();
    bool ok = attempt();
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now() - t0).count();
    spent_ns_ += attempts_ <= 8 ? ns : 8 * ns;
    return ok;
  }
  bool Exhausted() const { return spent_ns_ > budget_ns_; }

 private:
  int64_t budget_ns_;
  int64_t spent_ns_ = 0;
  uint32_t attempts_ = 0;
};

// One rule's progress through a text during the prefiltered scan.
class RuleRun {
 public:
  RuleRun(const Rule& rule, std::string_view text) : rule_(&rule), text_(text), meter_(text.size()) {}

  bool Done() const { return done_; }
  size_t NextUseful() const { return std::max(resume_, next_untried_); }

  // Candidates must come in ascending order. A match can only begin at a
  // candidate, so the first candidate at or after the end of the previous
  // match where the pattern matches is where the next match begins.
  void TryAt(size_t s) {
    if (done_ || s < NextUseful()) return;
    next_untried_ = s + 1;
    re2::StringPiece whole(text_.data(), text_.size());
    re2::StringPiece groups[kMaxGroups];
    int n = groupsWanted(*rule_);
    if (!unanchored_) {
      bool ok = meter_.Measure([&] {
        return rule_->pattern->Match(whole, s, text_.size(), RE2::ANCHOR_START, groups, n);
      });
      // From here on one search from each next candidate finds the next
      // match wherever it is, and the searches never overlap: linear.
      if (meter_.Exhausted()) unanchored_ = true;
      if (ok) accept(groups, n);
      return;
    }
    if (rule_->pattern->Match(whole, s, text_.size(), RE2::UNANCHORED, groups, n)) {
      accept(groups, n);
    } else {
      done_ = true;  // nothing matches from here to the end
    }
  }

  bool Wants(size_t s) const { return !done_ && s >= NextUseful(); }

  // Every candidate up to `s` has been dealt with.
  void SkipTo(size_t s) { next_untried_ = std::max(next_untried_, s); }

  std::vector<Finding>& Found() { return found_; }

 private:
  void accept(const re2::StringPiece* groups, int n) {
    record(*rule_, text_, groups, n, found_);
    size_t end = static_cast<size_t>(groups[0].data() - text_.data()) + groups[0].size();
    resume_ = std::max(end, next_untried_);
  }

  const Rule* rule_;
  std::string_view text_;
  size_t resume_ = 0;
  size_t next_untried_ = 0;
  bool done_ = false;
  bool unanchored_ = false;
  CostMeter meter_;
  std::vector<Finding> found_;
};

// Hands the rule the places where a match could begin, given an occurrence
// of one of its literals at q.
void offerCandidates(const Rule& rule, RuleRun& run, std::string_view text, size_t q) {
  switch (rule.def->start) {
    case StartModel::AtLiteral:
      run.TryAt(q);
      return;
    case StartModel::DigitsBeforeColon: {
      // The literal is the last of 8 to 12 digits, and the colon; only
      // starts inside the run of digits can match.
      size_t r = q;
      while (r > 0 && q - r < 11 && text[r - 1] >= '0' && text[r - 1] <= '9') --r;
      if (q - r < 7) return;
      for (size_t s = r; s + 7 <= q; ++s) run.TryAt(s);
      return;
    }
    case StartModel::LineStartBefore: {
      // Every line start in the white space before q leads `^\s*` to the
      // same name at q, so they all match alike: only the first that is
      // still useful needs trying.
      size_t j = q;
      while (j > 0 && isRe2Space(text[j - 1])) --j;
      size_t from = std::max(j, run.NextUseful());
      for (size_t s = from; s <= q; ++s) {
        if (s == 0 || text[s - 1] == '\n') {
          run.TryAt(s);
          break;
        }
      }
      run.SkipTo(q + 1);
      return;
    }
  }
}

// RE2 reads a byte that is not valid UTF-8 as nothing any class matches,
// while the rules read it as U+FFFD, one character that a negated class
// such as [^;] takes in like any other. Such bytes are matched as DEL,
// which no rule names and which every class that takes U+FFFD takes too;
// the findings' texts are then cut from the text itself.
template <class Detect>
std::vector<Finding> readingBadBytesAsCharacters(std::string_view text, Detect&& detect) {
  if (utf8::Valid(text)) return detect(text);
  std::string masked(text);
  for (size_t i = 0; i < masked.size();) {
    utf8::Rune r = utf8::Decode(masked, i);
    if (!r.valid) masked[i] = '\x7f';
    i += r.width;
  }
  std::vector<Finding> found = detect(std::string_view(masked));
  for (Finding& f : found) f.text.assign(text.substr(f.start, f.end - f.start));
  return found;
}

std::vector<Finding> everyRule(std::string_view text) {
  std::vector<Finding> out;
  for (const Rule& rule : Rules()) everyMatch(rule, text, 0, out);
  return out;
}

std::vector<Finding> prefiltered(std::string_view text) {
  const Engine& e = engine();
  const auto& rules = Rules();
  std::vector<RuleRun> runs;
  runs.reserve(rules.size());
  for (const Rule& rule : rules) runs.emplace_back(rule, text);

  bool fold_fallback = false;
  re2::StringPiece whole(text.data(), text.size());
  std::vector<CostMeter> combined_cost;  // per literal, made on first use
  std::vector<bool> combined_off;
  auto beginsAtLiteral = [&](int user) {
    return rules[static_cast<size_t>(user)].def->start == StartModel::AtLiteral;
  };
  // Whether the bytes after the literal at q are what the rule allows
  // there. No literal ends in a byte its rule skips, so a run of skipped
  // bytes is read only for the literals that end right before it: linear.
  auto followOk = [&](int user, size_t q, uint32_t literal) {
    const std::bitset<256>& allowed = e.follow[static_cast<size_t>(user)];
    const std::bitset<256>& skip = e.skip[static_cast<size_t>(user)];
    size_t after = q + e.length[literal];
    while (after < text.size() && skip.test(static_cast<unsigned char>(text[after]))) ++after;
    if (after >= text.size()) return allowed.all();
    return allowed.test(static_cast<unsigned char>(text[after]));
  };
  // The next white space and the next occurrence of each needle at or
  // after q. The hits come in order of q, so each is kept and only ever
  // moved forward: the searches add up to a few passes over the text.
  constexpr size_t kNone = std::string_view::npos;
  size_t space_at = 0;
  bool space_known = false;
  std::vector<size_t> needle_at(e.needles.size(), 0);
  std::vector<bool> needle_known(e.needles.size(), false);
  auto nextSpace = [&](size_t q) {
    if (!space_known || (space_at != kNone && space_at < q)) {
      auto it = std::find_if(text.begin() + static_cast<ptrdiff_t>(q), text.end(),
                             [](char c) { return c <= ' ' && isRe2Space(c); });
      space_at = it == text.end() ? kNone : static_cast<size_t>(it - text.begin());
      space_known = true;
    }
    return space_at;
  };
  auto nextNeedle = [&](int k, size_t q) {
    size_t& at = needle_at[static_cast<size_t>(k)];
    if (!needle_known[static_cast<size_t>(k)] || (at != kNone && at < q)) {
      at = text.find(e.needles[static_cast<size_t>(k)], q);
      needle_known[static_cast<size_t>(k)] = true;
    }
    return at;
  };
  // Whether what the rule needs after the literal at q is there: its needed
  // string before any white space, its held string anywhere after.
  auto needsOk = [&](int user, size_t q, uint32_t literal) {
    if (int k = e.needs_of[static_cast<size_t>(user)]; k >= 0) {
      size_t at = nextNeedle(k, q);
      size_t space = nextSpace(q);
      if (at == kNone || (space != kNone && at > space)) return false;
    }
    if (int k = e.holds_of[static_cast<size_t>(user)]; k >= 0) {
      size_t after = q + e.length[literal];
      size_t at = nextNeedle(k, q);
      if (at != kNone && at < after) at = text.find(e.needles[static_cast<size_t>(k)], after);
      if (at == kNone) return false;
    }
    return true;
  };
  e.matcher->Scan(text, [&](size_t q, uint32_t literal) {
    // The rules of this literal that may match from q, each judged once.
    const std::vector<int>& users = e.users[literal];
    uint32_t open = 0;
    bool wanted_at_literal = false;
    for (size_t k = 0; k < users.size(); ++k) {
      int user = users[k];
      if (user == kFoldMarker) {
        fold_fallback = true;
        continue;
      }
      if (fold_fallback && rules[static_cast<size_t>(user)].fold_case) continue;
      if (!followOk(user, q, literal) || !needsOk(user, q, literal)) continue;
      open |= uint32_t{1} << k;
      wanted_at_literal = wanted_at_literal ||
                          (beginsAtLiteral(user) && runs[static_cast<size_t>(user)].Wants(q));
    }
    if (open == 0) return;
    // One attempt of the alternation tells whether any pattern that begins
    // with the literal matches at q.
    bool none_at_literal = false;
    const RE2* any = e.combined[literal].get();
    if (any != nullptr && !combined_off.empty() && combined_off[literal]) any = nullptr;
    if (any != nullptr) {
      if (combined_cost.empty()) {
        combined_cost.assign(e.combined.size(), CostMeter(text.size()));
        combined_off.assign(e.combined.size(), false);
      }
      none_at_literal = !wanted_at_literal || !combined_cost[literal].Measure([&] {
        return any->Match(whole, q, text.size(), RE2::ANCHOR_START, nullptr, 0);
      });
      if (combined_cost[literal].Exhausted()) combined_off[literal] = true;
    }
    for (; open != 0; open &= open - 1) {
      int user = users[static_cast<size_t>(__builtin_ctz(open))];
      RuleRun& run = runs[static_cast<size_t>(user)];
      if (none_at_literal && beginsAtLiteral(user)) {
        run.SkipTo(q + 1);  // no match of the rule begins at q
        continue;
      }
      offerCandidates(rules[static_cast<size_t>(user)], run, text, q);
    }
  });

  std::vector<Finding> out;
  for (size_t r = 0; r < rules.size(); ++r) {
    if (fold_fallback && rules[r].fold_case) {
      everyMatch(rules[r], text, 0, out);
      continue;
    }
    auto& found = runs[r].Found();
    out.insert(out.end(), std::make_move_iterator(found.begin()),
               std::make_move_iterator(found.end()));
  }
  return out;
}

}  // namespace

std::vector<Finding> detectSecrets(std::string_view text) {
  return readingBadBytesAsCharacters(text, prefiltered);
}

std::vector<Finding> detectSecretsEveryRule(std::string_view text) {
  return readingBadBytesAsCharacters(text, everyRule);
}

}  // namespace sv::detector
