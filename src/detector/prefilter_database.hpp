// The Vectorscan prefilter database of the rule table: one database holds
// every rule's pattern in prefilter mode, so that one pass over a text
// reports, for each rule, a superset of the places where its matches end.
// Used by the build-time generator and by the run-time fallback when the
// embedded database does not fit the CPU. Package internal; the functions
// keep no state and may run on several threads at once.
#pragma once

#include <hs.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "detector/pattern_text.hpp"
#include "detector/rules.hpp"
#include "platform/vectorscan.hpp"
#include "util/error.hpp"

namespace sv::detector {

struct HsDatabaseFree {
  void operator()(hs_database_t* db) const { hs_free_database(db); }
};
using HsDatabase = std::unique_ptr<hs_database_t, HsDatabaseFree>;

// What bounds the distance between a match's start and its end.
struct RuleReach {
  static constexpr uint32_t kUnbounded = UINT32_MAX;
  uint32_t max_bytes = kUnbounded;  // the longest match, in bytes of UTF-8
  bool crosses_lines = true;        // a match may hold a line feed
  // For a rule neither bounded nor kept to one line: the bytes taken by the
  // head of each match, its leading part that is bounded and holds no line
  // feed (the key of `KEY\s*=\s*VALUE`). The database reports where heads
  // end, as a pattern of their own. head_max 0: the rule has none.
  uint32_t head_min = 0;
  uint32_t head_max = 0;
  // The head follows a leading `^\s*` or `\s*`: a match may begin earlier,
  // over the blanks before its head.
  bool head_after_blanks = false;
  // For an unbounded rule kept to one line: the database holds its marker
  // (MarkerOf) in place of the rule, and the rule is looked for on the
  // lines where a marker ends.
  bool marks_lines = false;
};

// Rule i reports as id i (its marker's ends when it marks lines), the
// head of rule i as HeadId(table, i). The two
// characters outside ASCII that (?i) folds onto ASCII letters (KELVIN SIGN,
// LATIN SMALL LETTER LONG S) report as FoldMarkerId(table): Vectorscan
// folds ASCII only, so a text holding either has its case-insensitive rules
// run whole.
unsigned FoldMarkerId(const std::vector<RuleDef>& table);
unsigned HeadId(const std::vector<RuleDef>& table, size_t rule);

// The functions below that work out widths or compile take Vectorscan's
// compiler as hs: the generator links it, the program loads it
// (platform::LoadVectorscanCompiler) only when it must compile.

// Compiles the database, with the heads that `reach` (from ReachOf) names,
// for `platform` (nullptr: the running CPU). Fails with Vectorscan's
// message and the rule it names.
Result<HsDatabase> CompilePrefilter(const platform::VectorscanCompiler& hs, const std::vector<RuleDef>& table,
                                    const std::vector<RuleReach>& reach,
                                    const hs_platform_info_t* platform);

// The reach of each rule, in table order. Never fails: a pattern whose
// width cannot be worked out is taken as unbounded.
std::vector<RuleReach> ReachOf(const platform::VectorscanCompiler& hs, const std::vector<RuleDef>& table);

// The head of a pattern (after any leading (?i) or (?im), and any leading
// `^\s*` or `\s*`, BlankLead): its longest run of leading top-level parts
// that holds no line feed, is bounded and takes at least a byte; empty for
// none (an alternation at the top, or a first part that may hold a line
// feed).
std::string HeadOf(const platform::VectorscanCompiler& hs, std::string_view pattern);

// The marker of a pattern (after any leading (?i) or (?im)) whose matches
// hold no line feed: a run of its top-level parts that is bounded and
// rare in ordinary text, so that few lines hold it, while every match
// holds it. Rare: its literal characters, not counting a leading web
// scheme, take at least four bytes of every match of it. Of several, the
// one with the most. Empty for none.
std::string MarkerOf(const platform::VectorscanCompiler& hs, std::string_view pattern);

// A digest of the table's ids and patterns, to tell whether an embedded
// database was made from this very table.
uint64_t TableDigest(const std::vector<RuleDef>& table);

}  // namespace sv::detector
