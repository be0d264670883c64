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

}  // namespace
}  // namespace sv::e2e
