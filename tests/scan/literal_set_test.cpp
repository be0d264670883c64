// The literal automaton checked against a plain search on hostile text: a
// small alphabet, so that literals overlap, nest and run across the
// automaton's depth, and every end of the text is some literal's beginning.
#include "scan/literal_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "scan/stored_values.hpp"

namespace sv::scan {
namespace {

using Triple = std::tuple<size_t, size_t, size_t>;

std::vector<Triple> plainMatches(std::string_view text, const std::vector<std::string>& literals) {
  std::vector<Triple> out;
  for (size_t k = 0; k < literals.size(); ++k) {
    if (literals[k].size() < LiteralSet::kMinBytes) continue;
    for (size_t at = text.find(literals[k]); at != std::string_view::npos; at = text.find(literals[k], at + 1)) {
      out.emplace_back(at, at + literals[k].size(), k);
    }
  }
  std::ranges::sort(out);
  return out;
}

size_t plainTail(std::string_view text, const std::vector<std::string>& literals) {
  for (size_t s = 0; s < text.size(); ++s) {
    std::string_view rest = text.substr(s);
    for (const std::string& l : literals) {
      if (l.size() >= LiteralSet::kMinBytes && l.size() > rest.size() && std::string_view(l).starts_with(rest)) return s;
    }
  }
  return text.size();
}

std::string randomText(std::mt19937& rng, size_t n, std::string_view alphabet) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
  return s;
}

TEST(LiteralSet, FindsWhatAPlainSearchFindsOnHostileText) {
  std::mt19937 rng(14);
  for (int round = 0; round < 2000; ++round) {
    std::string alphabet = round % 3 == 0 ? "ab" : round % 3 == 1 ? "abc\n" : "abcdefgh";
    std::vector<std::string> literals;
    size_t count = 1 + rng() % 12;
    // Half the rounds with long literals only, so that the filter steps
    // over several places at a time.
    size_t shortest = round % 2 == 0 ? 1 : 4 + round % 20;
    for (size_t k = 0; k < count; ++k) literals.push_back(randomText(rng, shortest + rng() % 70, alphabet));
    // Planted copies and cut-off beginnings, so that long literals are found
    // and every kind of tail occurs.
    std::string text = randomText(rng, rng() % 400, alphabet);
    for (int p = 0; p < 3; ++p) text += literals[rng() % count] + randomText(rng, rng() % 5, alphabet);
    const std::string& last = literals[rng() % count];
    text += last.substr(0, rng() % (last.size() + 1));

    LiteralSet set(std::vector<std::string_view>(literals.begin(), literals.end()));
    LiteralSet::Found found = set.Find(text);
    std::vector<Triple> got;
    for (const auto& m : found.matches) got.emplace_back(m.start, m.end, m.literal);
    std::ranges::sort(got);
    ASSERT_EQ(got, plainMatches(text, literals)) << "round " << round;
    ASSERT_EQ(found.tail_start, plainTail(text, literals)) << "round " << round;
  }
}

TEST(LiteralSet, EmptyAndTooShortFindNothing) {
  LiteralSet none(std::vector<std::string_view>{});
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(none.Find("anything").matches.empty());
  LiteralSet tiny(std::vector<std::string_view>{"abc", "a", ""});
  EXPECT_TRUE(tiny.empty());
  EXPECT_EQ(tiny.Find("aaaa").tail_start, 4u);
}

TEST(StoredValues, LabelsByKeySkipsShortValuesAndKeepsNoText) {
  StoredValues values({{"PORT", "80"}, {"DB_PASS", "hunter2-hunter2"}, {"SAME", "hunter2-hunter2"},
                       {"CERT", "line one\nline two"}});
  EXPECT_EQ(values.skipped(), 1u);
  auto found = values.Find("a=hunter2-hunter2 80\nb=line one\nline two\n");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].rule_id, "stored-value:DB_PASS");
  EXPECT_EQ(found[1].rule_id, "stored-value:SAME");
  EXPECT_EQ(found[0].start, 2u);
  EXPECT_EQ(found[0].end, 17u);
  EXPECT_EQ(found[2].rule_id, "stored-value:CERT");
  for (const auto& f : found) {
    EXPECT_EQ(f.text, "");
    EXPECT_EQ(f.confidence, 0.9);
  }
}

}  // namespace
}  // namespace sv::scan
