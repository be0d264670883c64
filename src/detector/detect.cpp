#include "detector/detect.hpp"

#include <algorithm>

#include "detector/prefilter.hpp"
#include "detector/rules.hpp"
#include "util/utf8.hpp"

namespace sv::detector {

namespace {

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

// Successive non-overlapping matches of one rule within [from, to), the
// rest of the text read as context.
void everyMatch(const Rule& rule, std::string_view text, size_t from, size_t to, std::vector<Finding>& out) {
  re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece groups[kMaxGroups];
  int n = groupsWanted(rule);
  size_t pos = from;
  while (pos <= to && rule.pattern->Match(whole, pos, to, RE2::UNANCHORED, groups, n)) {
    record(rule, text, groups, n, out);
    size_t start = static_cast<size_t>(groups[0].data() - text.data());
    size_t end = start + groups[0].size();
    pos = end > start ? end : end + 1;  // no rule matches empty; never loop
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
  for (const Rule& rule : Rules()) everyMatch(rule, text, 0, text.size(), out);
  return out;
}

// The start of the line that holds text[at], and the place of the line
// feed that ends it (the text's end when none does).
size_t lineStart(std::string_view text, size_t at) {
  size_t nl = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}
size_t lineEnd(std::string_view text, size_t at) {
  size_t nl = text.find('\n', at);
  return nl == std::string_view::npos ? text.size() : nl;
}

// The successive matches of one rule, searched only near the places where
// the prefilter says one may end. Every match ends at one of `runs`, so:
// - no match begins before the first candidate end e past the resume
//   point minus the rule's reach, nor before the line of e when no match
//   holds a line feed;
// - a match beginning at s lies within [s, s + reach], within its line
//   when it holds no line feed, and never past the last candidate end.
// A search over a window that holds every match of every start up to some
// bound finds, when it finds one before that bound, the leftmost start and
// the very match RE2 picks there over the whole text (RE2 reads the bytes
// around the window as context). Otherwise no match begins before the
// bound, and the next window starts there.
void confirm(const Rule& rule, const RuleReach& reach, std::string_view text,
             const std::vector<Candidates::Run>& runs, std::vector<Finding>& out) {
  re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece groups[kMaxGroups];
  const int n = groupsWanted(rule);
  const size_t last = runs.back().last;
  const bool bounded = reach.max_bytes != RuleReach::kUnbounded;
  const size_t w = reach.max_bytes;
  size_t pos = 0;  // no match of the rule is wanted before here
  size_t k = 0;
  while (pos < last) {
    while (runs[k].last <= pos) ++k;
    const size_t first = std::max(runs[k].first, pos + 1);  // the first candidate end past pos
    size_t lo = pos, hi = last, bound = last + 1;
    if (bounded) {
      lo = std::max(lo, first > w ? first - w : 0);
      hi = std::min(hi, runs[k].last + w);
      bound = std::min(bound, runs[k].last + 1);
    }
    if (!reach.crosses_lines) {
      lo = std::max(lo, lineStart(text, first - 1));
      size_t end = lineEnd(text, first - 1);
      hi = std::min(hi, end);
      bound = std::min(bound, end + 1);
    }
    if (rule.pattern->Match(whole, lo, hi, RE2::UNANCHORED, groups, n)) {
      size_t start = static_cast<size_t>(groups[0].data() - text.data());
      if (start < bound) {
        record(rule, text, groups, n, out);
        size_t end = start + groups[0].size();
        pos = end > start ? end : end + 1;  // no rule matches empty; never loop
        continue;
      }
    }
    pos = bound;
  }
}

// The successive matches of a rule kept to one line whose database entry
// is its marker (RuleReach::marks_lines): every match holds a marker,
// which ends on the match's line, so the lines where a marker ends, in
// order and each once, hold every match, and RE2 searching such a line
// alone (reading the bytes around it as context) finds there what it
// finds over the whole text.
void confirmByLines(const Rule& rule, std::string_view text, const std::vector<Candidates::Run>& markers,
                    std::vector<Finding>& out) {
  re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece groups[kMaxGroups];
  const int n = groupsWanted(rule);
  size_t next = 0;  // the first marker end on a line not yet searched
  for (const Candidates::Run& run : markers) {
    for (size_t e = std::max(run.first, next); e <= run.last; e = next) {
      if (e == 0) {  // never comes: markers take a byte
        next = 1;
        continue;
      }
      size_t from = lineStart(text, e - 1);
      const size_t to = lineEnd(text, e - 1);
      while (from < to && rule.pattern->Match(whole, from, to, RE2::UNANCHORED, groups, n)) {
        record(rule, text, groups, n, out);
        size_t start = static_cast<size_t>(groups[0].data() - text.data());
        size_t end = start + groups[0].size();
        from = end > start ? end : end + 1;  // no rule matches empty; never loop
      }
      next = to + 2;  // the end of a marker whose last byte is on the next line
    }
  }
}

// An anchored try costs RE2 about as much as searching this many bytes.
constexpr size_t kBytesPerTry = 64;

// The successive matches of a rule with a head that may cross lines
// (RuleReach): each match begins head_min to head_max bytes before a place
// where a head ends, or earlier over blanks (EarliestStart), so only those
// starts are tried, anchored, in ascending order and each once, and only
// where the byte can begin a match; the first that matches is the leftmost,
// and RE2 picks there the very match it picks over the whole text. No
// match ends past the last candidate end. Where heads are so dense that
// the tries would cost more, one search runs from the first start they
// allow instead.
void confirmByHeads(const Rule& rule, const RuleReach& reach, const ByteSet& first, std::string_view text,
                    const std::vector<Candidates::Run>& heads, size_t last, std::vector<Finding>& out) {
  re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece groups[kMaxGroups];
  const int n = groupsWanted(rule);
  auto firstStart = [&](const Candidates::Run& run) { return EarliestStart(reach, text, run.first); };
  size_t tries = 0, begin = last;
  for (const Candidates::Run& run : heads) {
    if (run.last < reach.head_min) continue;
    size_t s = firstStart(run);
    begin = std::min(begin, s);
    size_t to = std::min(run.last - reach.head_min, last);
    for (; s <= to && s < last; ++s) tries += first[static_cast<unsigned char>(text[s])] ? 1 : 0;
  }
  if (begin >= last) return;
  if (tries * kBytesPerTry > last - begin) {
    // No match begins before `begin`; RE2 finds the leftmost after it.
    everyMatch(rule, text, begin, last, out);
    return;
  }
  size_t pos = 0;  // no match of the rule is wanted before here, nor tried
  for (const Candidates::Run& run : heads) {
    if (run.last < reach.head_min) continue;
    size_t s = std::max(pos, firstStart(run));
    const size_t to = std::min(run.last - reach.head_min, last);
    for (; s <= to && s < last; ++s) {
      if (!first[static_cast<unsigned char>(text[s])]) continue;  // no match begins with this byte
      if (!rule.pattern->Match(whole, s, last, RE2::ANCHOR_START, groups, n)) continue;
      record(rule, text, groups, n, out);
      size_t end = s + groups[0].size();
      s = (end > s ? end : end + 1) - 1;  // the loop steps on to the end
    }
    pos = std::max(pos, s);
    if (pos >= last) return;
  }
}

std::vector<Finding> prefiltered(std::string_view text) {
  auto prefilter = Prefilter::Get();
  thread_local Candidates candidates;  // kept, with its runs' storage, from text to text
  // Without a prefilter (LoadRules says why) every rule runs whole, so no
  // rule is ever left out.
  if (!prefilter || !(*prefilter)->Scan(text, candidates)) return everyRule(text);
  const auto& rules = Rules();
  std::vector<Finding> out;
  for (size_t r = 0; r < rules.size(); ++r) {
    if (candidates.folded_letter && rules[r].fold_case) {
      everyMatch(rules[r], text, 0, text.size(), out);
    } else if (!candidates.ends[r].empty()) {
      const RuleReach& reach = (*prefilter)->Reach(r);
      if (reach.marks_lines) {
        confirmByLines(rules[r], text, candidates.ends[r], out);
      } else if (reach.head_max > 0) {
        confirmByHeads(rules[r], reach, (*prefilter)->FirstBytesOf(r), text, candidates.heads[r],
                       candidates.ends[r].back().last, out);
      } else {
        confirm(rules[r], reach, text, candidates.ends[r], out);
      }
    }
  }
  return out;
}

}  // namespace

std::vector<Finding> detectSecrets(std::string_view text) {
  return readingBadBytesAsCharacters(text, prefiltered);
}

std::vector<Finding> detectSecretsInUtf8(std::string_view text) { return prefiltered(text); }

std::vector<Finding> detectSecretsEveryRule(std::string_view text) {
  return readingBadBytesAsCharacters(text, everyRule);
}

Status LoadRules() {
  Rules();
  auto prefilter = Prefilter::Get();
  if (!prefilter) return std::unexpected(prefilter.error());
  return {};
}

}  // namespace sv::detector
