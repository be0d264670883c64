// The prefilter database compiled from the rule table at build time for a
// generic x86-64 CPU, serialized, with the reach of each rule. Written by
// the generator in detector/generator; constant data, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sv::detector::embedded {

extern const char kDatabase[];
extern const size_t kDatabaseSize;
extern const uint64_t kTableDigest;  // TableDigest of the table it was made from
extern const size_t kRuleCount;
extern const uint32_t kMaxBytes[];     // RuleReach::max_bytes, per rule
extern const bool kCrossesLines[];     // RuleReach::crosses_lines, per rule
extern const uint32_t kHeadMin[];      // RuleReach::head_min, per rule
extern const uint32_t kHeadMax[];      // RuleReach::head_max, per rule
extern const bool kHeadAfterBlanks[];  // RuleReach::head_after_blanks, per rule
extern const char kFirstBytes[];       // FirstBytes, per rule 32 bytes of bits
extern const bool kMarksLines[];       // RuleReach::marks_lines, per rule

}  // namespace sv::detector::embedded
