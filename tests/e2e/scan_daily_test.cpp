// The scanner as a team lives with it: what it leaves out, what it already
// knows of, what it could not read, and its colours.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/harness.hpp"
#include "util/json.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kToken = "ghp_abcdefghijklmnopqrstuvwxyz0123456789";
const std::string kOther = "ghp_0123456789abcdefghijklmnopqrstuvwxyz";

// The files a JSON report names, in order.
std::vector<std::string> reported(const std::string& json) {
  std::vector<std::string> files;
  auto doc = JsonParse(json);
  if (!doc) return {"<not json>"};
  for (const auto& f : (*doc)["findings"]) files.push_back(f["file"].get<std::string>());
  return files;
}

TEST(ScanDaily, AwsKeyIdsAreUpperCaseOnly) {
  Sandbox box;
  box.WriteFile("t/words.h",
                "void canvasElementListenerAdded(void);\n"
                "int agParagraphSpacingBeforeAft;\n"
                "static int akiaiosfodnn7exampleTable;\n");
  box.WriteFile("t/creds", "id = AKIAIOSFODNN7EXAMPLF\n");
  auto r = RunSv(box, {"scan", "t", "--format", "json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(reported(r.out), std::vector<std::string>{"t/creds"});
}

TEST(ScanDaily, ExclusionsLeavePathsUnread) {
  struct Case {
    std::string name;
    std::vector<std::string> args;      // after "scan t"
    std::string ignore;                 // t/.sorvaneignore, if any
    std::vector<std::string> want;      // files reported
    std::string excluded;               // the count line, or "" for none
  } cases[] = {
      {"nothing excluded", {}, "", {"t/a.env", "t/build/out.env", "t/docs/x/k.txt", "t/src/build/keep.env"}, ""},
      {"anchored", {"--exclude", "/build"}, "", {"t/a.env", "t/docs/x/k.txt", "t/src/build/keep.env"},
       "scan: 1 path(s) excluded\n"},
      {"any depth", {"--exclude", "build/"}, "", {"t/a.env", "t/docs/x/k.txt"}, "scan: 2 path(s) excluded\n"},
      {"negation", {}, "*.env\n!a.env\n", {"t/a.env", "t/docs/x/k.txt"}, "scan: 2 path(s) excluded\n"},
      {"double star", {}, "# docs\ndocs/**/*.txt\n", {"t/a.env", "t/build/out.env", "t/src/build/keep.env"},
       "scan: 1 path(s) excluded\n"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    for (const char* f : {"t/a.env", "t/build/out.env", "t/docs/x/k.txt", "t/src/build/keep.env"}) {
      box.WriteFile(f, "TOKEN=" + kToken + "\n");
    }
    if (!c.ignore.empty()) box.WriteFile("t/.sorvaneignore", c.ignore);
    std::vector<std::string> args = {"scan", "t", "--format", "json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunSv(box, args);
    EXPECT_EQ(reported(r.out), c.want) << c.name;
    if (c.excluded.empty()) {
      EXPECT_THAT(r.err, Not(HasSubstr("excluded"))) << c.name;
    } else {
      EXPECT_THAT(r.err, HasSubstr(c.excluded)) << c.name;
    }
  }
}

TEST(ScanDaily, TheRepositoryTopsIgnoreFileAppliesToASubtree) {
  Sandbox box;
  box.MakeDir("repo/.git");
  box.WriteFile("repo/.sorvaneignore", "/app/fixtures/\n");
  box.WriteFile("repo/app/fixtures/fake.env", "TOKEN=" + kToken + "\n");
  box.WriteFile("repo/app/real.env", "TOKEN=" + kToken + "\n");
  auto r = RunSv(box, {"scan", "repo/app", "--format", "json"});
  EXPECT_EQ(reported(r.out), std::vector<std::string>{"repo/app/real.env"});
  // A .sorvaneignore of the subtree's own, relative to it.
  box.WriteFile("repo/app/.sorvaneignore", "real.env\n");
  auto both = RunSv(box, {"scan", "repo/app"});
  EXPECT_EQ(both.status, 0) << both.screen;
  EXPECT_THAT(both.err, HasSubstr("scan: 2 path(s) excluded\n"));
}

TEST(ScanDaily, ABaselineKeepsOnlyNewFindings) {
  Sandbox box;
  box.WriteFile("t/old.env", "TOKEN=" + kToken + "\n");
  auto first = RunSv(box, {"scan", "t", "--format", "json", "--report", "baseline.json"});
  EXPECT_EQ(first.status, 1);
  auto doc = JsonParse(box.ReadFile("baseline.json"));
  ASSERT_TRUE(doc);
  const std::string fingerprint = (*doc)["findings"][0]["fingerprint"].get<std::string>();
  EXPECT_EQ(fingerprint.size(), 32u);

  // Lines added above keep the fingerprint; a new secret is reported alone.
  box.WriteFile("t/old.env", "# moved down\n\nTOKEN=" + kToken + "\n");
  auto same = RunSv(box, {"scan", "t", "--baseline", "baseline.json"});
  EXPECT_EQ(same.status, 0) << same.screen;
  EXPECT_THAT(same.err, HasSubstr("scan: 1 finding(s) in the baseline left out\n"));
  box.WriteFile("t/new.env", "TOKEN=" + kOther + "\n");
  auto fresh = RunSv(box, {"scan", "t", "--baseline", "baseline.json", "--format", "json"});
  EXPECT_EQ(fresh.status, 1);
  EXPECT_EQ(reported(fresh.out), std::vector<std::string>{"t/new.env"});
  auto sarif = RunSv(box, {"scan", "t", "--format", "sarif"});
  EXPECT_THAT(sarif.out, HasSubstr("\"partialFingerprints\":{\"sv/v1\":\"" + fingerprint + "\"}"));
}

TEST(ScanDaily, ABaselineOfTheWrongFormEndsBeforeScanning) {
  Sandbox box;
  box.WriteFile("t/old.env", "TOKEN=" + kToken + "\n");
  struct Case {
    std::string content, message;
  } cases[] = {
      {"not json", "Error: baseline b.json: not a JSON document\n"},
      {"{\"files\": []}", "Error: baseline b.json: no \"findings\" array (write one with --format json)\n"},
      {"{\"findings\": [{\"file\": \"x\"}]}", "Error: baseline b.json: finding 1 has no fingerprint of 32 hex digits\n"},
  };
  for (const auto& c : cases) {
    box.WriteFile("b.json", c.content);
    auto r = RunSv(box, {"scan", "t", "--baseline", "b.json"});
    EXPECT_EQ(r.status, 2) << c.content;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "") << c.content;
  }
  auto missing = RunSv(box, {"scan", "t", "--baseline", "none.json"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("Error: baseline none.json: "));
}

TEST(ScanDaily, NothingIsSkippedWithoutAWord) {
  Sandbox box;
  box.WriteFile("big.txt", std::string(11 * 1024 * 1024, 'x'));
  auto named = RunSv(box, {"scan", "big.txt"});
  EXPECT_EQ(named.status, 2) << named.screen;
  EXPECT_THAT(named.err, HasSubstr("scan: big.txt: larger than 10 MB, not scanned\n"));

  box.WriteFile("t/big.txt", std::string(11 * 1024 * 1024, 'x'));
  box.WriteFile("t/small.txt", "nothing\n");
  auto tree = RunSv(box, {"scan", "t"});
  EXPECT_EQ(tree.status, 0) << tree.screen;
  EXPECT_THAT(tree.err, HasSubstr("1 file not scanned: 1 over 10 MB\n"));
  EXPECT_THAT(tree.out, HasSubstr("No findings"));
}

TEST(ScanDaily, ColourFollowsNoColorAndTheOption) {
  Sandbox box;
  box.WriteFile("t/leak.env", "TOKEN=" + kToken + "\n");
  Options tty;
  tty.stdout_tty = true;
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> extra;
    bool terminal, coloured;
  } cases[] = {
      {{}, {}, true, true},
      {{{"NO_COLOR", "1"}}, {}, true, false},
      {{{"NO_COLOR", ""}}, {}, true, true},  // empty is unset
      {{{"NO_COLOR", "1"}}, {"--color", "always"}, true, true},
      {{}, {"--color", "never"}, true, false},
      {{}, {"--color", "always"}, false, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"scan", "t"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Options opts;
    opts.stdout_tty = c.terminal;
    opts.env = c.env;
    Process p(box, args, opts);
    EXPECT_EQ(p.Wait(), 1);
    const std::string& shown = c.terminal ? p.Terminal() : p.Stdout();
    EXPECT_EQ(shown.find("\x1b[") != std::string::npos, c.coloured)
        << ::testing::PrintToString(c.env) << ::testing::PrintToString(c.extra);
  }
  auto bad = RunSv(box, {"scan", "t", "--color", "sometimes"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.err, HasSubstr("Error: invalid color \"sometimes\": want auto, always or never\n"));
}

}  // namespace
}  // namespace sv::e2e
