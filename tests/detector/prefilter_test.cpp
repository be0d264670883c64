// The prefiltered detection against the plain one (every pattern over the
// whole text): the findings must be the same, field for field, on texts
// built to trip the prefilter — keys in other cases, folded Unicode
// letters, matches across line breaks or at the ends of the text,
// overlapping rules, bytes that are not UTF-8, vendor prefixes repeated
// inside the runs their patterns scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "detector/detect.hpp"
#include "detector/prefilter.hpp"
#include "detector/prefilter_embedded.hpp"
#include "detector/rules.hpp"
#include "util/utf8.hpp"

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

// The beginnings of every rule's matches as far as they can be spelled out
// ("ghp_", "sk_live_", "-----BEGIN RSA PRIVATE KEY", ...): the vendor
// prefixes and key names that random texts are made of.
std::vector<std::string> ruleLiterals() {
  std::vector<std::string> out;
  for (const RuleDef& def : RuleTable()) {
    std::string_view pattern = def.pattern;
    if (pattern.starts_with("(?im)^\\s*")) pattern.remove_prefix(9);
    auto spellings = PrefixSpeller(pattern).All();
    for (size_t i = 0; i < spellings.size(); i += 1 + spellings.size() / 12) {
      if (spellings[i].first.size() >= 2) out.push_back(spellings[i].first);
    }
  }
  return out;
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

std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::set<std::string> ruleIdsOf(const std::string& text) {
  std::set<std::string> ids;
  for (const Finding& f : detectSecrets(text)) ids.insert(f.rule_id);
  return ids;
}

// Every whole match of every rule in the text, as RE2 finds them one after
// another: where each ends is what the prefilter must report, and its
// length and line feeds what the reach promises.
void expectMatchesWithinWhatThePrefilterSays(const std::string& text, const std::string& label) {
  auto prefilter = Prefilter::Get();
  ASSERT_TRUE(prefilter) << prefilter.error().Text();
  Candidates c;
  ASSERT_TRUE((*prefilter)->Scan(text, c));
  const auto& rules = Rules();
  re2::StringPiece whole(text.data(), text.size());
  for (size_t r = 0; r < rules.size(); ++r) {
    if (c.folded_letter && rules[r].fold_case) continue;  // run whole, unfiltered
    const RuleReach& reach = (*prefilter)->Reach(r);
    re2::StringPiece m;
    for (size_t pos = 0; pos <= text.size() &&
                         rules[r].pattern->Match(whole, pos, text.size(), RE2::UNANCHORED, &m, 1);) {
      size_t start = static_cast<size_t>(m.data() - text.data());
      size_t end = start + m.size();
      if (reach.marks_lines) {
        // A marker ends within the match, so on its line.
        bool marked = std::any_of(c.ends[r].begin(), c.ends[r].end(), [&](const Candidates::Run& run) {
          return run.first <= end && start < run.last;
        });
        ASSERT_TRUE(marked) << label << ": " << rules[r].id << " at " << start;
      } else {
        bool reported = std::any_of(c.ends[r].begin(), c.ends[r].end(),
                                    [&](const Candidates::Run& run) { return run.first <= end && end <= run.last; });
        ASSERT_TRUE(reported) << label << ": " << rules[r].id << " ends at " << end;
      }
      ASSERT_LE(m.size(), reach.max_bytes) << label << ": " << rules[r].id;
      ASSERT_TRUE((*prefilter)->FirstBytesOf(r)[static_cast<unsigned char>(text[start])])
          << label << ": " << rules[r].id << " begins with " << int(text[start]);
      if (reach.head_max > 0) {
        bool headed = std::any_of(c.heads[r].begin(), c.heads[r].end(), [&](const Candidates::Run& run) {
          return EarliestStart(reach, text, run.first) <= start && start + reach.head_min <= run.last;
        });
        ASSERT_TRUE(headed) << label << ": " << rules[r].id << " begins at " << start;
      }
      if (!reach.crosses_lines) ASSERT_EQ(m.find('\n'), m.npos) << label << ": " << rules[r].id;
      pos = end > start ? end : end + 1;
    }
  }
}

TEST(Prefilter, EveryMatchEndsWhereThePrefilterSaysAndWithinItsReach) {
  std::mt19937 rng(99);
  auto literals = ruleLiterals();
  for (int round = 0; round < 200; ++round) {
    std::string text = randomText(rng, literals, 20 + rng() % 200);
    for (char& ch : text) {
      if (ch == '\xFF') ch = '\x7f';  // the detector's reading of a byte that is not UTF-8
    }
    if (!utf8::Valid(text)) continue;
    expectMatchesWithinWhatThePrefilterSays(text, "round " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

TEST(Prefilter, CaseInsensitiveRulesInAnyCase) {
  // Vectorscan folds ASCII only; a text holding KELVIN SIGN or LONG S, which
  // (?i) folds onto k and s, has its case-insensitive rules run whole.
  const std::vector<std::string> texts = {
      "AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY1",
      "aws_secret_access_key = \"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY1\"",
      "AwS_sEcReT_aCcEsS_kEy: wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY1",
      "Password: 'hunter2hunter2hunter2'  PASSWORD=abcdefghijklmnopqrst",
      "akiaiosfodnn7example AKIAIOSFODNN7EXAMPLE aKiAiOsFoDnN7ExAmPlE",
      "api_\xE2\x84\xAA" "ey = 'abcdefghijklmnopqrstu'",
      "\xC5\xBF" "ecret: abcdefghijklmnopqrstuv",
      "OPENAI_API_\xE2\x84\xAA" "EY=sk-abcdefghijklmnopqrstuvwx and openai_api_key=sk-abcdefghijklmnopqrstuvwx",
  };
  for (const std::string& text : texts) {
    expectSameAsEveryRule(text, text);
    EXPECT_FALSE(ruleIdsOf(text).empty()) << text;
  }
}

TEST(Prefilter, MatchesAcrossLineBreaks) {
  const std::string key86 = repeat("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/", 2).substr(0, 86);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Server=db1.example.com\n;Database=app\nUser=sa\nPassword=s3cr3t!\n", "db-mssql-connstr"},
      {"Data Source=a\r\nb;c\r\nPWD=x\n\nserver=y;password=z", "db-mssql-connstr"},
      {"x\nServer=" + repeat("host\n", 3000) + ";Password=long", "db-mssql-connstr"},
      {"client_secret\n\n=\n\n abcdefghijklmnopqrstuvwxyz0123456789AB", "azure-client-secret"},
      {"AZURE_TENANT_ID\n:\n12345678-1234-1234-1234-123456789abc", "azure-tenant-id"},
      {"OTEL_EXPORTER_OTLP_HEADERS\n=\napi-key=abcdefghijklmnop", "otel-exporter-headers"},
      {"curl\n  -X POST -H \"Authorization: Bearer abcdefghijklmnopqrstu\"", "http-bearer-curl"},
      {"DefaultEndpointsProtocol=https;AccountName=a\nb\nc;AccountKey=" + key86 + "==;x",
       "azure-storage-connection-string"},
      {"\"type\"\n:\n\"service_account\"", "gcp-service-account"},
      {"\n\n  GROQ_API_KEY=abcdefghijklmnop1234  \n", "python-dotenv-llm-key"},
  };
  for (const auto& [text, rule] : cases) {
    expectSameAsEveryRule(text, text);
    EXPECT_TRUE(ruleIdsOf(text).contains(rule)) << text;
  }
}

TEST(Prefilter, RulesKeptToALineAreFoundOnTheLinesOfTheirMarker) {
  // Markers: the port of an Elasticsearch address, the names of an
  // OpenTelemetry one, a database scheme, a token prefix.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a https://u:p@es.example.com:9200/i b https://v:q@h:9301/j\n", "db-elasticsearch-url"},
      {"https://u:p@es.example.com/i\nport 9200\n", ""},  // the marker on another line
      {"9200\nhttps://u:p@es.example.com:9200", "db-elasticsearch-url"},
      {"https://u:p@collector:4318/v1 https://u:p@otel.example.com/x", "otel-endpoint-with-auth"},
      {"postgres://a:b@h/d\r\npostgresql://c:d@h/e", "db-postgres-url"},
      {"\npk_live_" + repeat("aB3d", 6), "stripe-publishable"},
      {"x https://" + repeat("u", 5000) + ":p@h:9200", "db-elasticsearch-url"},
  };
  for (const auto& [text, rule] : cases) {
    expectSameAsEveryRule(text, text);
    if (!rule.empty()) EXPECT_TRUE(ruleIdsOf(text).contains(rule)) << text;
  }
}

TEST(Prefilter, AKeyAfterBlankLinesAtTheStartOfALine) {
  const std::string value = "=abcdefghijklmnop1234";
  const std::vector<std::pair<std::string, bool>> cases = {
      {"GROQ_API_KEY" + value, true},
      {"x\n\t \n  \n\tOPENAI_API_KEY" + value + "\n", true},
      {"x\r\n\r\n  HF_TOKEN" + value + "\r\n", true},
      {"x HF_TOKEN" + value, false},  // not at the start of its line
      {"\n\n" + repeat(" \n", 2000) + "MISTRAL_KEY" + value, true},
  };
  for (const auto& [text, found] : cases) {
    expectSameAsEveryRule(text, text);
    EXPECT_EQ(ruleIdsOf(text).contains("python-dotenv-llm-key"), found) << text;
  }
}

TEST(Prefilter, AVerticalTabIsNoBlank) {
  // RE2's \s leaves the vertical tab out, so [^\s] and \S take it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"postgres://user:pa\vss@db.example.com/app", "db-postgres-url"},
      {"x\n  GROQ_API_KEY=abcdefghijklmnop\v1234\n", "python-dotenv-llm-key"},
      {"mysql://u:p@h/\vdb", "db-mysql-url"},
  };
  for (const auto& [text, rule] : cases) {
    expectSameAsEveryRule(text, text);
    EXPECT_TRUE(ruleIdsOf(text).contains(rule)) << text;
  }
}

TEST(Prefilter, MatchesTouchingTheEndsOfTheText) {
  const std::vector<std::string> secrets = {
      "AKIAIOSFODNN7EXAMPLE",
      "ghp_" + repeat("a1B2", 9),
      "sk-" + repeat("abcdefgh", 6),  // ends in \b
      "key-" + repeat("0123456789abcdef", 2),
      "-----BEGIN RSA PRIVATE KEY-----",
      "GROQ_API_KEY=abcdefghijklmnop1234",  // (?m)^ ... $
      "xapp-1-A1-123-" + repeat("0123456789abcdef", 4),
      "12345678:" + repeat("aB3_-", 7),
      "password= abcdefghijklmnopqrstuvwxyz",
      "eyJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl",
      "postgres://user:pw@db.example.com/app",
      "Server=x;Password=y",
  };
  for (const std::string& secret : secrets) {
    for (const std::string& text : {secret, " " + secret + "\n", "x" + secret + "y", "\n" + secret,
                                    secret + secret}) {
      expectSameAsEveryRule(text, text);
    }
    EXPECT_FALSE(ruleIdsOf(secret).empty()) << secret;
  }
}

TEST(Prefilter, OverlappingFindingsOfSeveralRules) {
  const std::vector<std::string> texts = {
      "OPENAI_API_KEY=sk-proj-" + repeat("aB3", 20) + "T3BlbkFJ" + repeat("xY9", 8),
      "SUPABASE_SERVICE_ROLE_KEY=eyJ" + repeat("abcd", 10) + "." + repeat("efgh", 10) + "." + repeat("ijk", 10),
      "AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE",
      "https://user:pass@es.example.com:9200/otel",
      "password= secret_" + repeat("a1B2c", 9) + " secret=" + repeat("Zz9", 8),
      "ANTHROPIC_API_KEY=sk-ant-api03-" + repeat("abcd", 10),
  };
  for (const std::string& text : texts) {
    expectSameAsEveryRule(text, text);
    EXPECT_GE(ruleIdsOf(text).size(), 2u) << text;
  }
}

TEST(Prefilter, BytesThatAreNotUtf8ReadAsOneCharacterEach) {
  const std::vector<std::string> texts = {
      "OpenAI(api_key=\"" + repeat("\xFF", 16) + "\")",
      "OpenAI(api_key=\"" + repeat("\xFF", 15) + "\")",
      "Server=a\xFF;b\xFE\xFDPassword=p\xC3(;",
      "api_key = 'abcdefgh\xE2\x84ijklmnopq'",  // a cut-off KELVIN SIGN
      "\xC5secret: abcdefghijklmnopqrstuv\xC5",
      "postgres://us\xFF" "er:p\xFEw@host/db\xFF",
  };
  for (const std::string& text : texts) expectSameAsEveryRule(text, text);
  auto found = detectSecrets(texts[0]);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, texts[0].substr(0, texts[0].size() - 1));
  EXPECT_TRUE(detectSecrets(texts[1]).empty());
}

TEST(PrefilterDatabase, TheEmbeddedDatabaseLoadsAndOneThatDoesNotIsCompiled) {
  auto program = Prefilter::Get();
  ASSERT_TRUE(program) << program.error().Text();
  EXPECT_FALSE((*program)->Compiled()) << "the generic x86-64 database should fit this CPU";

  std::vector<RuleReach> reach;
  for (size_t i = 0; i < embedded::kRuleCount; ++i) reach.push_back({embedded::kMaxBytes[i], embedded::kCrossesLines[i]});
  const std::string_view bytes(embedded::kDatabase, embedded::kDatabaseSize);
  struct Case {
    std::string label;
    std::string_view bytes;
    uint64_t digest;
    bool compiled;
  };
  const std::string garbage(4096, 'x');
  for (const Case& c : {Case{"embedded", bytes, embedded::kTableDigest, false},
                        Case{"empty", std::string_view(), embedded::kTableDigest, true},
                        Case{"garbage", garbage, embedded::kTableDigest, true},
                        Case{"cut short", bytes.substr(0, bytes.size() / 2), embedded::kTableDigest, true},
                        Case{"another table", bytes, embedded::kTableDigest + 1, true}}) {
    auto loaded = Prefilter::Load(c.bytes, c.digest, reach);
    ASSERT_TRUE(loaded) << c.label << ": " << loaded.error().Text();
    EXPECT_EQ((*loaded)->Compiled(), c.compiled) << c.label;
    Candidates found;
    ASSERT_TRUE((*loaded)->Scan("id AKIAIOSFODNN7EXAMPLE", found)) << c.label;
    ASSERT_EQ(found.ends[0].size(), 1u) << c.label;
    EXPECT_EQ(found.ends[0][0].first, 23u) << c.label;
    EXPECT_EQ((*loaded)->Reach(2).max_bytes, 259u) << c.label;  // github-pat: 4 + 255
  }
}

TEST(PrefilterDatabase, TheMarkerOfARuleKeptToALine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(sk_(?:live|test)_[A-Za-z0-9]{24,})", "sk_(?:live|test)_"},
      {R"(https://[a-f0-9]{32}@[a-z0-9\-]+\.ingest\.sentry\.io/\d+)", R"(\.ingest\.sentry\.io/)"},
      {R"(https?://[^:@\s]+:[^:@\s]+@[^\s]*(?:4317|otlp)[^\s]*)", "(?:4317|otlp)"},
      {R"((?i)xapp-[0-9]-[A-Z0-9]+)", "xapp-[0-9]-"},
      {R"(rediss?://(?:[^:@\s]+:)[^@\s]+@)", "rediss?://"},
      {R"(https?://[^:@\s]+:[^:@\s]+@[^/\s]*(?:920[0-9]|930[0-9])[^\s]*)", "(?:920[0-9]|930[0-9])"},
      // too common to be worth it: a bare scheme, three letters, any digits
      {R"(https?://[^:@\s]+:[^:@\s]+@[^/\s]*(?:92[0-9]|93[0-9])[^\s]*)", ""},
      {R"(sk-(?:proj-)?[A-Za-z0-9]{32,})", ""},
      {R"([A-Za-z]{8,12}:[A-Za-z0-9_-]{35,})", ""},
      {R"(abcd+|efgh+)", ""},
  };
  auto hs = platform::LoadVectorscanCompiler();
  ASSERT_TRUE(hs) << hs.error().Text();
  for (const auto& [pattern, marker] : cases) EXPECT_EQ(MarkerOf(**hs, pattern), marker) << pattern;
}

TEST(PrefilterDatabase, TheBytesAMatchMayBeginWith) {
  auto bytesOf = [](const ByteSet& set) {
    std::string out;
    for (unsigned c = 0; c < 256; ++c) {
      if (set[c]) out += static_cast<char>(c);
    }
    return out;
  };
  std::string every;
  for (unsigned c = 0; c < 256; ++c) every += static_cast<char>(c);
  std::string not_a_or_newline;
  for (unsigned c = 0; c < 256; ++c) {
    if (c != 'a' && c != 'A' && c != '\n') not_a_or_newline += static_cast<char>(c);
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(ghp_[A-Za-z0-9_]{36})", "g"},
      {R"((?i)(secret|pwd|api[_-]?key))", "APSaps"},
      {R"((?:ab|\bcd)e)", "ac"},
      {R"(x?y*[0-2]+)", "012xy"},
      {R"((?i)\b(?:x|Y)?\s*=)", "\t\n\v\f\r =XYxy"},
      {R"([-_.]z)", "-._"},
      {R"((?i)[^a\n]b)", not_a_or_newline},
      {R"(a*)", every},              // may match empty
      {R"(\x41b)", every},           // an escape it does not read
      {R"((?i:ab)c)", every},        // flags inside
  };
  for (const auto& [pattern, bytes] : cases) EXPECT_EQ(bytesOf(FirstBytes(pattern)), bytes) << pattern;
}

TEST(PrefilterDatabase, WhetherAPatternMayMatchALineFeed) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"(ghp_[A-Za-z0-9_]{36})", false},
      {R"(key\s*=\s*x)", true},
      {R"(a[^;]+b)", true},
      {R"(a[^\s;]+b)", false},
      {R"(a[^"'\n]{16,})", false},
      {R"(a\S+\.\d\w)", false},
      {R"(a\Db)", true},
      {R"(a\Wb)", true},
      {R"(a[\x00-\x7f]b)", true},
      {R"(a[ \t]b\n)", true},
      {R"(a[\s]b)", true},
      {R"(a.b)", false},
      {R"((?s)a.b)", true},
      {R"((?is:a.b))", true},
      {R"((?i)a.b)", false},
  };
  for (const auto& [pattern, crosses] : cases) EXPECT_EQ(MayCrossLines(pattern), crosses) << pattern;
}
}  // namespace
}  // namespace sv::detector
