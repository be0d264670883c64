// scan --values end to end: a stored value pasted into the tree is found
// where no rule would find it, and the report never shows it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::pair<std::string, std::string> kAsk = {"Master password: ", "pw"};

class ScanValues : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateVault(box, "pw", "app", "DB_PASS", "correct-horse-battery");
    ASSERT_EQ(RunSv(box, {"-p", "app", "set", "PORT", "8080"}, {kAsk}).status, 0);
    ASSERT_EQ(RunSv(box, {"-p", "app", "set", "--", "CERT", "-----line one\nline two-----"}, {kAsk}).status, 0);
    box.WriteFile("repo/notes.md", "the db password is correct-horse-battery for now\nport 8080\n");
    box.WriteFile("repo/cert.txt", "x\n-----line one\nline two-----\n");
  }
  Sandbox box;
};

TEST_F(ScanValues, FindsStoredValuesThatNoRuleFindsAndMasksThemFully) {
  auto plain = RunSv(box, {"-p", "app", "scan", "repo"});
  EXPECT_EQ(plain.status, 0) << plain.screen;

  auto r = RunSv(box, {"-p", "app", "scan", "--values", "repo"}, {kAsk});
  EXPECT_EQ(r.status, 1) << r.screen;
  EXPECT_THAT(r.out, HasSubstr("repo/notes.md:1:20  stored-value:DB_PASS ********\n"));
  EXPECT_THAT(r.out, HasSubstr("repo/cert.txt:2:1  stored-value:CERT ********\n"));  // across lines
  EXPECT_THAT(r.out, Not(HasSubstr("correct")));
  EXPECT_THAT(r.screen, HasSubstr("scan: 1 stored value(s) shorter than 8 bytes skipped\n"));

  // From a session no prompt is needed, and the JSON form masks alike.
  ASSERT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);
  auto json = RunSv(box, {"-p", "app", "scan", "--values", "--format", "json", "repo/notes.md"});
  EXPECT_EQ(json.status, 1) << json.screen;
  EXPECT_THAT(json.out, HasSubstr("\"rule\":\"stored-value:DB_PASS\",\"secret\":\"********\""));
  EXPECT_THAT(json.out, Not(HasSubstr("correct")));
}

TEST_F(ScanValues, AProjectWithoutValuesScansWithTheRulesAlone) {
  box.WriteFile("repo/leak.env", "GITHUB_TOKEN=ghp_abcdefghijklmnopqrstuvwxyz0123456789\n");
  auto r = RunSv(box, {"-p", "empty", "scan", "--values", "repo"}, {kAsk});
  EXPECT_EQ(r.status, 1) << r.screen;
  EXPECT_THAT(r.screen, HasSubstr("scan: no stored values to look for in project \"empty\"; "
                                  "scanning with the rules alone\n"));
  EXPECT_THAT(r.out, HasSubstr("github-pat"));
  EXPECT_THAT(r.out, Not(HasSubstr("stored-value")));
}

TEST_F(ScanValues, CombinesWithStaged) {
  Options git;
  git.program = "/usr/bin/git";
  git.cwd = "repo";
  ASSERT_EQ(RunSv(box, {"init", "-q"}, {}, git).status, 0);
  ASSERT_EQ(RunSv(box, {"add", "notes.md"}, {}, git).status, 0);
  Options in_repo;
  in_repo.cwd = "repo";
  auto r = RunSv(box, {"-p", "app", "scan", "--staged", "--values"}, {kAsk}, in_repo);
  EXPECT_EQ(r.status, 1) << r.screen;
  EXPECT_THAT(r.out, HasSubstr("notes.md:1:20  stored-value:DB_PASS ********"));
  EXPECT_THAT(r.out, HasSubstr("(1 files scanned)"));
}

}  // namespace
}  // namespace sv::e2e
