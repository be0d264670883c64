// The scan command as the real binary runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(Scan, ReportsFindingsInPartAndExitsOne) {
  Sandbox box;
  box.WriteFile("repo/app.py", "aws_key = \"AKIAIOSFODNN7EXAMPLF\"\n");
  box.WriteFile("repo/.git/config", "token = ghp_abcdefghijklmnopqrstuvwxyz0123456789\n");
  box.WriteFile("repo/clean.txt", "nothing to see\n");
  auto r = RunSv(box, {"scan", "repo", "--report", "report.txt"});
  EXPECT_EQ(r.status, 1) << r.screen;
  EXPECT_THAT(r.out, HasSubstr("repo/app.py:1:12  aws-access-key AKIAIO"));
  EXPECT_THAT(r.out, Not(HasSubstr("AKIAIOSFODNN7EXAMPLF")));  // never the whole secret
  EXPECT_THAT(r.out, Not(HasSubstr(".git")));                  // dot-directories are skipped
  EXPECT_THAT(r.out, Not(HasSubstr("\x1b[")));                 // no colour into a pipe
  EXPECT_THAT(r.err, HasSubstr("Report saved to report.txt"));
  EXPECT_THAT(box.ReadFile("report.txt"), HasSubstr("aws-access-key"));
  struct stat st {};
  ::stat(box.Path("report.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Scan, CleanTreeExitsZeroAndColoursOnlyATerminal) {
  Sandbox box;
  box.WriteFile("src/main.go", "package main\n");
  auto clean = RunSv(box, {"scan", "src"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_THAT(clean.out, HasSubstr("No findings"));

  box.WriteFile("src/leak.env", "GITHUB_TOKEN=ghp_abcdefghijklmnopqrstuvwxyz0123456789\n");
  Options tty;
  tty.stdout_tty = true;
  Process p(box, {"scan", "src"}, tty);
  EXPECT_EQ(p.Wait(), 1);
  EXPECT_THAT(p.Terminal(), HasSubstr("\x1b["));
}

TEST(Scan, APathThatCannotBeReadIsNamedAndFailsACleanScan) {
  Sandbox box;
  box.WriteFile("src/config.js", "module.exports = {};\n");
  auto typo = RunSv(box, {"scan", "src/confg.js", "src"});
  EXPECT_EQ(typo.status, 2) << typo.screen;
  EXPECT_EQ(typo.err, "scan: src/confg.js: No such file or directory\n");
  EXPECT_THAT(typo.out, HasSubstr("1 file(s) scanned"));

  // Findings still decide the status; the missing path is still named.
  box.WriteFile("src/leak.env", "GITHUB_TOKEN=ghp_abcdefghijklmnopqrstuvwxyz0123456789\n");
  auto found = RunSv(box, {"scan", "src", "gone\x1b[2J"});
  EXPECT_EQ(found.status, 1) << found.screen;
  EXPECT_EQ(found.err, "scan: gone\\x1b[2J: No such file or directory\n");  // no escape reaches the terminal
}

TEST(Scan, ARootNamedWithADotIsWalkedButNotTheDotDirectoriesBelowIt) {
  Sandbox box;
  box.WriteFile(".github/workflows/ci.yml", "token: ghp_abcdefghijklmnopqrstuvwxyz0123456789\n");
  box.WriteFile(".github/.cache/old.yml", "key: AKIAIOSFODNN7EXAMPLF\n");
  auto r = RunSv(box, {"scan", ".github"});
  EXPECT_EQ(r.status, 1) << r.screen;
  EXPECT_THAT(r.out, HasSubstr(".github/workflows/ci.yml:1:8"));
  EXPECT_THAT(r.out, Not(HasSubstr(".cache")));
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace sv::e2e
