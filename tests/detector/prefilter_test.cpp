// The prefiltered detection against the plain one (every pattern over the
// whole text): the findings must be the same, field for field, on texts
// built to trip the prefilter — literals in other cases, folded Unicode
// letters, line starts after white space, digit runs, literals repeated
// inside the runs their patterns scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "detector/detect.hpp"
#include "detector/literal_matcher.hpp"
#include "detector/rules.hpp"

namespace sv::detector {
namespace {

using Key = std::tuple<std::string, size_t, size_t, std::string, double>;

std::vector<Key> keys(const std::vector<Finding>& findings) {
  std::vector<Key> out;
  for (const Finding& f : findings) out.emplace_back(f.rule_id, f.start, f.end, f.text, f.confidence);
  return out;
}

void expectSameAsEveryRule(const std::string& text, const std::string& label) {
  auto fast = keys(detectSecrets(text));
  auto plain = keys(detectSecretsEveryRule(text));
  ASSERT_EQ(fast.size(), plain.size()) << label;
  for (size_t i = 0; i < fast.size(); ++i) {
    ASSERT_EQ(fast[i], plain[i]) << label << " finding " << i << " of rule " << std::get<0>(plain[i]);
  }
}

std::vector<std::string> ruleLiterals() {
  std::vector<std::string> out;
  for (const RuleDef& def : RuleTable()) {
    std::string_view list = def.literals;
    while (!list.empty()) {
      size_t bar = list.find('|');
      out.emplace_back(list.substr(0, bar));
      list = bar == std::string_view::npos ? "" : list.substr(bar + 1);
    }
  }
  return out;
}

// The words of the patterns themselves ("pwd", "honeycomb", "team", ...),
// taken apart from the literal column so that a literal left out of it
// shows up as a difference.
std::vector<std::string> patternWords() {
  std::vector<std::string> out;
  for (const RuleDef& def : RuleTable()) {
    std::string word;
    std::string_view p = def.pattern;
    for (size_t i = 0; i <= p.size(); ++i) {
      char c = i < p.size() ? p[i] : ' ';
      if (c == '\\') {  // an escape ends a word and is skipped
        if (word.size() >= 2) out.push_back(word);
        word.clear();
        ++i;
        continue;
      }
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') {
        word += c;
      } else {
        if (word.size() >= 2) out.push_back(word);
        word.clear();
      }
    }
  }
  return out;
}

// Pieces that make rules match: keys, vendor prefixes, separators and
// value-like runs.
std::string randomText(std::mt19937& rng, const std::vector<std::string>& literals, size_t pieces) {
  static const std::vector<std::string> glue = {
      " ", "\n", "\r\n", "\t", "=", ": ", "=\"", "'", "\"", ";", "/", "@", ":", "://",
      "_", "-", ".", "&", "  \n  ", "\n\n", "\f", "#", "(", ")", "[", "]", "_API_KEY=",
      "_TOKEN=", "=sk-", "api_key=\"", "Password=", ";AccountKey=", "\xE2\x84\xAA", "\xC5\xBF",
      "\xC3\xA9", "\xFF", "9200", "otel", "T3BlbkFJ", "eyJ", "==", "Bearer ", "-H \"Authorization: Bearer ",
      ".webhook.office.com/webhookb2/", "/IncomingWebhook/", "https://"};
  static const std::string alnum = "abcdefABCDEF0123456789xyzXYZ";
  std::uniform_int_distribution<size_t> pick(0, 99);
  std::string text;
  for (size_t i = 0; i < pieces; ++i) {
    size_t kind = pick(rng);
    if (kind < 30) {
      std::string lit = literals[rng() % literals.size()];
      if (kind < 15) {  // a run of pattern words, as keys are written
        static const std::vector<std::string> words = patternWords();
        static const char* joins[] = {"", "_", "-", ".", " "};
        lit = words[rng() % words.size()];
        for (size_t w = rng() % 3; w > 0; --w) lit += joins[rng() % 5] + words[rng() % words.size()];
      }
      if (pick(rng) < 30) {
        for (char& c : lit) {
          if (std::isalpha(static_cast<unsigned char>(c)) && pick(rng) < 50) c ^= 0x20;
        }
      }
      text += lit;
    } else if (kind < 45) {
      // key, separator, value: the shape most rules look for
      static const std::vector<std::string> seps = {"=", ": ", " = \"", "='", ":\"", "=sk-",
                                                    "://user:pw@host:9200/", "\": \""};
      static const std::vector<size_t> lengths = {8, 12, 16, 20, 24, 32, 36, 40, 43, 48, 64, 86};
      static const std::vector<std::string> words = patternWords();
      text += pick(rng) < 50 ? literals[rng() % literals.size()] : words[rng() % words.size()];
      text += seps[rng() % seps.size()];
      size_t n = lengths[rng() % lengths.size()] + rng() % 3;
      for (size_t k = 0; k < n; ++k) text += alnum[rng() % alnum.size()];
    } else if (kind < 65) {
      text += glue[rng() % glue.size()];
    } else {
      size_t n = 1 + rng() % 70;
      for (size_t k = 0; k < n; ++k) text += alnum[rng() % alnum.size()];
    }
  }
  return text;
}

// Spells out the beginnings a pattern's matches can have: literal text,
// groups with alternatives, optional parts and small classes, up to the
// first part with unbounded or broad repetition. Each spelling is marked
// complete or cut short; matches begin with one of them.
class PrefixSpeller {
 public:
  using Spellings = std::vector<std::pair<std::string, bool>>;  // text, complete

  explicit PrefixSpeller(std::string_view p) : p_(p) {}

  Spellings All() {
    if (p_.starts_with("(?im)")) pos_ = 5;
    else if (p_.starts_with("(?i)")) pos_ = 4;
    return alternation();
  }

 private:
  Spellings alternation() {
    Spellings out = sequence();
    while (pos_ < p_.size() && p_[pos_] == '|') {
      ++pos_;
      Spellings more = sequence();
      out.insert(out.end(), more.begin(), more.end());
    }
    return out;
  }

  Spellings sequence() { return sequenceFrom({{"", true}}); }

  Spellings sequenceFrom(Spellings acc) {
    while (pos_ < p_.size() && p_[pos_] != '|' && p_[pos_] != ')') {
      Spellings atom_set;
      bool broad = false;
      if (!atom(atom_set, broad)) {  // cannot be spelled: the beginnings end here
        skipRest();
        return cut(acc);
      }
      char q = pos_ < p_.size() ? p_[pos_] : '\0';
      if (q == '*' && !broad) {
        // Either the atom comes at least once, or the rest follows at once.
        ++pos_;
        Spellings out = cut(join(acc, atom_set));
        Spellings without = sequenceFrom(acc);
        out.insert(out.end(), without.begin(), without.end());
        return out;
      }
      if (q == '*' || q == '+' || q == '{') {
        if (q == '+' && !broad) acc = join(acc, atom_set);
        skipRest();
        return cut(acc);
      }
      if (q == '?') {
        ++pos_;
        atom_set.push_back({"", true});
      }
      if (broad) {
        skipRest();
        return cut(acc);
      }
      acc = join(acc, atom_set);
      if (acc.size() > 20000) {
        skipRest();
        return cut(acc);
      }
    }
    return acc;
  }

  // Reads one atom; false when it matches too much to spell out.
  bool atom(Spellings& out, bool& broad) {
    char c = p_[pos_];
    if (c == '(') {
      pos_ += p_.substr(pos_, 3) == "(?:" ? 3 : 1;
      out = alternation();
      if (pos_ < p_.size() && p_[pos_] == ')') ++pos_;
      return true;
    }
    if (c == '[') {
      size_t close = p_.find(']', pos_ + 2);
      std::string_view body = p_.substr(pos_ + 1, close - pos_ - 1);
      pos_ = close + 1;
      if (body.starts_with("^")) return false;
      std::string chars;
      for (size_t i = 0; i < body.size(); ++i) {
        if (body.substr(i, 2) == "\\s") {
          chars += kSpace;
          ++i;
          continue;
        }
        char b = body[i] == '\\' ? body[++i] : body[i];
        if (i + 2 < body.size() && body[i + 1] == '-' && body[i] != '\\') {
          char e = body[i + 2];
          if (e - b > 3) broad = true;
          for (char x = b; x <= e; ++x) chars += x;
          i += 2;
        } else {
          chars += b;
        }
      }
      for (char x : chars) out.push_back({std::string(1, x), true});
      return true;
    }
    if (c == '\\') {
      char e = p_[pos_ + 1];
      pos_ += 2;
      if (e == 'b') {
        out.push_back({"", true});
        return true;
      }
      if (e == 's') {
        for (char x : kSpace) out.push_back({std::string(1, x), true});
        return true;
      }
      if (std::isalnum(static_cast<unsigned char>(e))) return false;  // \s \d \w \S
      out.push_back({std::string(1, e), true});
      return true;
    }
    if (c == '.' || c == '^' || c == '$') {
      ++pos_;
      if (c == '^') {
        out.push_back({"", true});
        return true;
      }
      return false;
    }
    ++pos_;
    out.push_back({std::string(1, c), true});
    return true;
  }

  void skipRest() {  // to the end of the enclosing group
    int depth = 0;
    while (pos_ < p_.size()) {
      char c = p_[pos_];
      if (c == '\\') {
        pos_ += 2;
        continue;
      }
      if (c == '[') {
        pos_ = p_.find(']', pos_ + 2) + 1;
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')') {
        if (depth == 0) return;
        --depth;
      }
      if (c == '|' && depth == 0) {
        // a later alternative of this group still spells its own beginnings
        return;
      }
      ++pos_;
    }
  }

  static Spellings cut(Spellings s) {
    for (auto& [text, complete] : s) complete = false;
    return s;
  }

  static Spellings join(const Spellings& a, const Spellings& b) {
    Spellings out;
    for (const auto& [x, complete] : a) {
      if (!complete) {
        out.push_back({x, false});
        continue;
      }
      for (const auto& [y, c2] : b) out.push_back({x + y, c2});
    }
    return out;
  }

  static constexpr std::string_view kSpace = " \t\n\f\r";  // RE2's \s

  std::string_view p_;
  size_t pos_ = 0;
};

TEST(Prefilter, EveryWayAMatchCanBeginStartsWithAListedLiteral) {
  for (const Rule& rule : Rules()) {
    std::string_view pattern = rule.def->pattern;
    if (rule.def->start == StartModel::DigitsBeforeColon) continue;  // starts before its literal
    std::string body(pattern);
    if (rule.def->start == StartModel::LineStartBefore) {
      ASSERT_TRUE(pattern.starts_with("(?im)^\\s*")) << rule.id;
      body = "(?im)" + std::string(pattern.substr(9));
    }
    auto spellings = PrefixSpeller(body).All();
    ASSERT_FALSE(spellings.empty()) << rule.id;
    std::vector<std::string> lits;
    std::string_view list = rule.def->literals;
    while (!list.empty()) {
      size_t bar = list.find('|');
      lits.emplace_back(list.substr(0, bar));
      list = bar == std::string_view::npos ? "" : list.substr(bar + 1);
    }
    auto fold = [&](std::string s) {
      if (rule.fold_case) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      return s;
    };
    // After the skipped bytes, a byte listed to follow the literal must come
    // next in every beginning. A beginning cut short inside the skipped run
    // tells nothing more; one that is complete there is a fault.
    std::string skip = fold(std::string(rule.def->skip));
    std::string follow = fold(std::string(rule.def->follow));
    if (!follow.empty() || !skip.empty()) ASSERT_EQ(rule.def->start, StartModel::AtLiteral) << rule.id;
    for (const std::string& lit : lits) {
      ASSERT_TRUE(lit.empty() || skip.find(fold(lit.substr(lit.size() - 1))) == std::string::npos)
          << rule.id << ": " << lit << " ends in a skipped byte";
    }
    // A held string is a plain part of the pattern, found as it is.
    if (!rule.def->holds.empty()) {
      ASSERT_EQ(rule.def->start, StartModel::AtLiteral) << rule.id;
      ASSERT_NE(pattern.find(rule.def->holds), std::string_view::npos) << rule.id;
    }
    // The string a rule needs is looked for as it is, from the literal up to
    // white space.
    if (!rule.def->needs.empty()) {
      ASSERT_EQ(rule.def->start, StartModel::AtLiteral) << rule.id;
      ASSERT_FALSE(rule.fold_case) << rule.id;
      for (const std::string& lit : lits) {
        ASSERT_EQ(lit.find_first_of(" \t\n\f\r"), std::string::npos) << rule.id << ": " << lit;
      }
    }
    auto follows = [&](const std::string& text, size_t at, bool complete) {
      if (follow.empty()) return true;
      while (at < text.size() && skip.find(fold(text.substr(at, 1))) != std::string::npos) ++at;
      if (at == text.size()) return !complete && !skip.empty();
      return follow.find(fold(text.substr(at, 1))) != std::string::npos;
    };
    for (const auto& [text, complete] : spellings) {
      bool ok = std::any_of(lits.begin(), lits.end(), [&](const std::string& lit) {
        return text.size() >= lit.size() && fold(text.substr(0, lit.size())) == fold(lit) &&
               follows(text, lit.size(), complete);
      });
      ASSERT_TRUE(ok) << rule.id << ": a match may begin \"" << text << "\"";
    }
  }
}

TEST(Prefilter, RandomTextsGiveTheSameFindings) {
  std::mt19937 rng(20240601);
  auto literals = ruleLiterals();
  for (int round = 0; round < 600; ++round) {
    std::string text = randomText(rng, literals, 20 + rng() % 200);
    expectSameAsEveryRule(text, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

TEST(Prefilter, RepeatedLiteralsGiveTheSameFindings) {
  // A literal recurring inside the run its pattern scans (`server=server=…`
  // for `[^;]+`) is where per-candidate matching could go wrong or slow.
  for (const std::string& lit : ruleLiterals()) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += lit;
    expectSameAsEveryRule(text, lit);
    std::string spaced;
    for (int i = 0; i < 200; ++i) spaced += lit + "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH";
    expectSameAsEveryRule(spaced, lit + " with runs");
  }
}

TEST(Prefilter, LineStartsAndDigitRuns) {
  const std::vector<std::string> texts = {
      "\n\n  \t\n GROQ_API_KEY=abcdefghijklmnopqrstuv\n",
      "GROQ_API_KEY=abcdefghijklmnop1234 # note\nHF_TOKEN=abcdefghijklmnopqrstu\n",
      "x GROQ_API_KEY=abcdefghijklmnopqrstuv\n  XAI_KEY=abcdefghijklmnopqrstuvwxyz\n",
      "\r\n\r\nOPENAI_API_KEY = abcdefghijklmnopqrstuvwxyz   \r\n",
      "123456789012345:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsawZ 12345678:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsawZ",
      "1:2:3:4:55555555:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsawZ0:0:",
      "abc1234567890:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsawZ_-AAAA",
      "\xE2\x84\xAA" "OHERE_API_KEY=abcdefghijklmnopqrstuvwxyz0123456789ABCD api_key = 'abcdefghijklmnop1234'",
  };
  for (const std::string& text : texts) expectSameAsEveryRule(text, text);
}

TEST(Prefilter, BytesAfterTheLiteralDecideAlikeToThePattern) {
  // Keys whose separator is passed over white space and quotes, or missing;
  // URLs whose `@` or webhook host comes before or after white space, or at
  // the very end; literals at the end of the text.
  const std::vector<std::string> texts = {
      "password = 'abcdefghijklmnop1234'",
      "password\t\"\n:  \"abcdefghijklmnopq12 SECRET\r\n=\tabcdefghijklmnopqrst",
      "PASSWORD:abcdefghijklmnopqrstu password x= 'abcdefghijklmnopqrstu'",
      "passwordsecret=\"abcdefghijklmnopqr\" api_key'\"=' abcdefghijklmnopqrstuv",
      "the password secret database password",
      "ends with a key: password  \n\t",
      "Authorization: Bearer abcdefghijklmnopqrstuvwxyz AUTH =  bearer abcdefghijklmnopqrst",
      "authorization\n=Bearer abcdefghijklmnopqr authx: Bearer abcdefghijklmnopqrs",
      "auth\f:\tBearer abcdefghijklmnopqrs auth token: Bearer abcdefghijklmnopqrs auth",
      "https://user:pass@es.example.com:9200/idx https://user:pass @es:9200/ https://u:p\n@h:9200/",
      "http://a:b@otel-collector:4318/v1 http://example.com @a:b@h:9200",
      "https://0123456789abcdef0123456789abcdef@o1.ingest.sentry.io/123",
      "https://outlook.webhook.office.com/webhookb2/abc@def/IncomingWebhook/abc/def-1",
      "https://outlook .webhook.office.com/webhookb2/a/IncomingWebhook/b/c",
      "see https://x.webhook.office.com/webhookb2/a/IncomingWebhook/b/c",
      "https://https://a:b@c:9200/ https://d:e@f:9300/x@ https://",
      "https://a.example.com/x https://b.example.com:8080/y\nhttps://c@d",
      "Server=db1;Password=hunter2 server=None)\nconnect(server=x)",
      "Data Source=a\nb;c\nPWD=s3cret;server=late;pwd=x",
      "server=server=;;password=a; SERVER=x",
      "server=x; pwd=y",
  };
  for (const std::string& text : texts) expectSameAsEveryRule(text, text);

  // Long runs without white space: the searches for `@` and the next white
  // space must not start over at each literal.
  std::string run;
  for (int i = 0; i < 2000; ++i) run += "https://";
  expectSameAsEveryRule(run + "a:b@h:9200/x", "https run");
  std::string keys;
  for (int i = 0; i < 2000; ++i) keys += "password  \t";
  expectSameAsEveryRule(keys + "= abcdefghijklmnopqrst", "key run");
}

// Every occurrence of every literal, found the slow way.
std::vector<std::pair<size_t, uint32_t>> occurrences(const std::vector<LiteralMatcher::Literal>& lits,
                                                     const std::string& text) {
  std::vector<std::pair<size_t, uint32_t>> want;
  for (size_t s = 0; s < text.size(); ++s) {
    for (uint32_t k = 0; k < lits.size(); ++k) {
      const std::string& t = lits[k].text;
      if (s + t.size() > text.size()) continue;
      bool same = true;
      for (size_t j = 0; j < t.size(); ++j) {
        char a = text[s + j], b = t[j];
        if (lits[k].fold_case) {
          a = static_cast<char>(std::tolower(static_cast<unsigned char>(a)));
          b = static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
        }
        same = same && a == b;
      }
      if (same) want.emplace_back(s, k);
    }
  }
  return want;
}

void expectEveryOccurrence(const std::vector<LiteralMatcher::Literal>& lits, const std::string& alphabet,
                           size_t length, int rounds) {
  LiteralMatcher m(lits);
  std::mt19937 rng(7);
  for (int round = 0; round < rounds; ++round) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += alphabet[rng() % alphabet.size()];
    std::vector<std::pair<size_t, uint32_t>> got;
    m.Scan(text, [&](size_t s, uint32_t k) { got.emplace_back(s, k); });
    for (size_t i = 1; i < got.size(); ++i) ASSERT_LE(got[i - 1].first, got[i].first) << text;
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, occurrences(lits, text)) << text;
  }
}

TEST(LiteralMatcher, ReportsEveryOccurrenceInOrderOfStart) {
  expectEveryOccurrence(
      {{"ab", true}, {"b", true}, {"abcab", true}, {"BCA", false}, {"cabx", true}, {"a", false}},
      "abcABCx", 60, 200);
  expectEveryOccurrence({{"ab", true}, {"BCA", false}, {"cabx", true}, {"xx", false}}, "abcABCx", 60, 200);
}

TEST(LiteralMatcher, ManyLiteralsWhosePairsOutnumberTheGroups) {
  // Over 255 pairs, each with its own set of third bytes, share the last
  // group; the text must still yield every occurrence.
  std::mt19937 rng(11);
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEF0123";
  std::vector<LiteralMatcher::Literal> lits;
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    for (size_t j = 0, len = 2 + rng() % 3; j < len; ++j) text += alphabet[rng() % alphabet.size()];
    lits.push_back({text, rng() % 3 == 0});
  }
  expectEveryOccurrence(lits, alphabet, 400, 20);
}

}  // namespace
}  // namespace sv::detector
