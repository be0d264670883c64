#include "detector/prefilter_database.hpp"

#include "detector/pattern_text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>

namespace sv::detector {

namespace {

// The pattern without a leading (?i) or (?im), which become flags.
struct Expression {
  std::string text;
  unsigned flags = 0;
};

Expression expressionOf(std::string_view pattern) {
  const size_t flags = FlagsLength(pattern);
  const unsigned hs_flags = flags == 5 ? HS_FLAG_CASELESS | HS_FLAG_MULTILINE : flags == 4 ? HS_FLAG_CASELESS : 0;
  return {std::string(pattern.substr(flags)), hs_flags};
}

std::string compileErrorText(hs_compile_error_t* error, const std::vector<RuleDef>& table,
                             const platform::VectorscanCompiler& hs) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr && error->expression >= 0 &&
      static_cast<size_t>(error->expression) < table.size()) {
    text = std::string(table[static_cast<size_t>(error->expression)].id) + ": " + text;
  }
  hs.free_compile_error(error);
  return text;
}

// Vectorscan 5.4.9 misses matches that end after a long run of a class
// leaving out a single byte (`[^;]+;` past about 64 bytes), while a class
// leaving out two bytes is found right. Every negated class therefore also
// leaves out 0xFF, a byte that no UTF-8 text holds: the detector hands the
// prefilter only valid UTF-8 (bad bytes read as DEL), so the classes match
// the same texts as before.
//
// Vectorscan's \s also takes the vertical tab, which RE2's leaves out, so
// a class that leaves out \s, or \S, would refuse a vertical tab that RE2
// takes: those name RE2's blanks instead. (A \s that takes, a superset,
// may stay.)
std::string forVectorscan(std::string_view p) {
  constexpr std::string_view kBlanks = "\\t\\n\\f\\r ";
  std::string out;
  bool in_class = false, negated = false;
  for (size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      if (p[i + 1] == 's' && in_class && negated) {
        out += kBlanks;
      } else if (p[i + 1] == 'S' && !in_class) {
        out += "[^\\xFF";
        out += kBlanks;
        out += ']';
      } else {
        out += p.substr(i, 2);
      }
      ++i;
      continue;
    }
    out += c;
    if (!in_class && c == '[') {
      in_class = true;
      negated = i + 1 < p.size() && p[i + 1] == '^';
      if (negated) {
        out += "^\\xFF";
        ++i;
      }
      if (i + 1 < p.size() && p[i + 1] == ']') out += p[++i];  // a leading ] is a member
    } else if (in_class && c == ']') {
      in_class = false;
    }
  }
  return out;
}

}  // namespace

unsigned FoldMarkerId(const std::vector<RuleDef>& table) { return static_cast<unsigned>(table.size()); }
unsigned HeadId(const std::vector<RuleDef>& table, size_t rule) {
  return static_cast<unsigned>(table.size() + 1 + rule);
}

Result<HsDatabase> CompilePrefilter(const platform::VectorscanCompiler& hs, const std::vector<RuleDef>& table,
                                    const std::vector<RuleReach>& reach,
                                    const hs_platform_info_t* platform) {
  std::vector<Expression> expressions;
  for (size_t i = 0; i < table.size(); ++i) {
    Expression e = expressionOf(table[i].pattern);
    // A common literal such as "postgres://" followed by a long class costs
    // the pass far more than a marker alone; the lines are checked by RE2.
    if (i < reach.size() && reach[i].marks_lines) e.text = MarkerOf(hs, table[i].pattern);
    e.text = forVectorscan(e.text);
    e.flags |= HS_FLAG_PREFILTER;
    expressions.push_back(std::move(e));
  }
  // In Vectorscan's byte mode \xHH is one byte: these are the UTF-8 forms.
  expressions.push_back({R"(\xE2\x84\xAA)", HS_FLAG_SINGLEMATCH});
  expressions.push_back({R"(\xC5\xBF)", HS_FLAG_SINGLEMATCH});
  std::vector<unsigned> ids;
  for (size_t i = 0; i < table.size(); ++i) ids.push_back(static_cast<unsigned>(i));
  ids.push_back(FoldMarkerId(table));
  ids.push_back(FoldMarkerId(table));
  for (size_t i = 0; i < table.size() && i < reach.size(); ++i) {
    if (reach[i].head_max == 0) continue;
    Expression e = expressionOf(table[i].pattern);
    expressions.push_back({forVectorscan(HeadOf(hs, table[i].pattern)), e.flags | HS_FLAG_PREFILTER});
    ids.push_back(HeadId(table, i));
  }

  std::vector<const char*> texts;
  std::vector<unsigned> flags;
  for (const Expression& e : expressions) {
    texts.push_back(e.text.c_str());
    flags.push_back(e.flags);
  }
  hs_database_t* db = nullptr;
  hs_compile_error_t* error = nullptr;
  hs_error_t rc = hs.compile_multi(texts.data(), flags.data(), ids.data(),
                                   static_cast<unsigned>(texts.size()), HS_MODE_BLOCK, platform, &db,
                                   &error);
  if (rc != HS_SUCCESS) return Fail(compileErrorText(error, table, hs));
  return HsDatabase(db);
}

namespace {

// The shortest and longest match of an expression in bytes, as RE2 reads
// the text: UTF-8 mode counts a character as up to four bytes. Its (?i)
// folds ASCII only, which holds for every text the widths are used on: one
// with KELVIN SIGN or LONG S has its case-insensitive rules run whole.
// Unbounded when Vectorscan cannot tell.
std::pair<uint32_t, uint32_t> widthOf(const platform::VectorscanCompiler& hs, const Expression& e) {
  hs_expr_info_t* info = nullptr;
  hs_compile_error_t* error = nullptr;
  if (hs.expression_info(e.text.c_str(), e.flags | HS_FLAG_UTF8, &info, &error) != HS_SUCCESS) {
    hs.free_compile_error(error);
    return {0, RuleReach::kUnbounded};
  }
  std::pair<uint32_t, uint32_t> width{info->min_width, info->max_width};
  std::free(info);
  return width;
}

}  // namespace

std::vector<RuleReach> ReachOf(const platform::VectorscanCompiler& hs, const std::vector<RuleDef>& table) {
  std::vector<RuleReach> out;
  for (const RuleDef& def : table) {
    RuleReach reach;
    reach.crosses_lines = MayCrossLines(def.pattern);
    Expression e = expressionOf(def.pattern);
    reach.max_bytes = widthOf(hs, e).second;
    if (reach.crosses_lines && reach.max_bytes == RuleReach::kUnbounded) {
      Expression head{HeadOf(hs, def.pattern), e.flags};
      if (!head.text.empty()) std::tie(reach.head_min, reach.head_max) = widthOf(hs, head);
      reach.head_after_blanks = reach.head_max > 0 && !BlankLead(def.pattern).empty();
    }
    if (!reach.crosses_lines && reach.max_bytes == RuleReach::kUnbounded) {
      reach.marks_lines = !MarkerOf(hs, def.pattern).empty();
    }
    out.push_back(reach);
  }
  return out;
}

std::string HeadOf(const platform::VectorscanCompiler& hs, std::string_view pattern) {
  std::string_view p = pattern.substr(FlagsLength(pattern) + BlankLead(pattern).size());
  std::vector<size_t> ends;
  for (size_t i = 0; i < p.size(); i = ends.back()) {
    if (p[i] == '|' || p[i] == ')') return "";  // an alternation at the top
    ends.push_back(PartEnd(p, i));
  }
  // The longest run that is bounded, takes at least a byte and holds no
  // line feed. A pattern that is its own head needs none.
  const unsigned hs_flags = expressionOf(pattern).flags;
  size_t parts = 0;
  while (parts < ends.size() && !MayCrossLines(p.substr(0, ends[parts]))) ++parts;
  for (; parts > 0; --parts) {
    if (ends[parts - 1] == p.size()) continue;
    std::string head(p.substr(0, ends[parts - 1]));
    auto [lo, hi] = widthOf(hs, {head, hs_flags});
    if (lo > 0 && hi != RuleReach::kUnbounded) return head;
  }
  return "";
}

std::string MarkerOf(const platform::VectorscanCompiler& hs, std::string_view pattern) {
  std::string_view p = pattern.substr(FlagsLength(pattern));
  const unsigned hs_flags = expressionOf(pattern).flags;
  // Nearly every line of web code holds a scheme: what follows it counts.
  size_t scheme = 0;
  for (std::string_view s : {"https?://", "https://", "http://"}) {
    if (p.starts_with(s)) scheme = s.size();
  }
  size_t best_from = 0, best_to = 0, best = 0;
  size_t from = 0, sum = 0;
  for (size_t i = 0; i < p.size();) {
    if (p[i] == '|' || p[i] == ')') return "";  // an alternation at the top
    const size_t end = PartEnd(p, i);
    std::string part(p.substr(i, end - i));
    if (widthOf(hs, {part, hs_flags}).second == RuleReach::kUnbounded) {
      from = end;
      sum = 0;
    } else {
      sum += end <= scheme ? 0 : LiteralWidth(part);
      if (sum > best) std::tie(best_from, best_to, best) = std::tuple(from, end, sum);
    }
    i = end;
  }
  if (best < 4) return "";
  return std::string(p.substr(best_from, best_to - best_from));
}

uint64_t TableDigest(const std::vector<RuleDef>& table) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  auto add = [&](std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    h = (h ^ 0xFF) * 1099511628211ull;
  };
  for (const RuleDef& def : table) {
    add(def.id);
    add(def.pattern);
    add(std::to_string(def.secret_group));
  }
  return h;
}

}  // namespace sv::detector
