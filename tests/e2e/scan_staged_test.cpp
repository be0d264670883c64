// scan --staged as a pre-commit hook meets it: the index, not the working
// copy, is judged, and a commit with a leak is stopped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kLeak = "token = ghp_abcdefghijklmnopqrstuvwxyz0123456789\n";

class ScanStaged : public ::testing::Test {
 protected:
  void SetUp() override {
    box.env["GIT_AUTHOR_NAME"] = box.env["GIT_COMMITTER_NAME"] = "dev";
    box.env["GIT_AUTHOR_EMAIL"] = box.env["GIT_COMMITTER_EMAIL"] = "dev@example.com";
    box.MakeDir("repo");
    Git({"init", "-q", "repo"}, "");
  }
  Outcome Git(const std::vector<std::string>& args, const std::string& cwd = "repo") {
    Options opts;
    opts.program = "/usr/bin/git";
    opts.cwd = cwd;
    Outcome r = RunSv(box, args, {}, opts);
    EXPECT_EQ(r.status, 0) << "git failed: " << r.screen;
    return r;
  }
  Outcome Sv(const std::vector<std::string>& args, const std::string& cwd = "repo") {
    Options opts;
    opts.cwd = cwd;
    return RunSv(box, args, {}, opts);
  }
  Sandbox box;
};

TEST_F(ScanStaged, TheStagedTextIsJudgedNotTheWorkingCopy) {
  box.WriteFile("repo/src/config.py", kLeak);
  box.WriteFile("repo/src/clean.py", "x = 1\n");
  Git({"add", "src"});
  box.WriteFile("repo/src/config.py", "x = 2\n");  // the fix, not yet staged
  box.WriteFile("repo/src/clean.py", kLeak);       // a leak, not staged
  box.MakeDir("repo/src/deeper");

  auto r = Sv({"scan", "--staged"}, "repo/src/deeper");
  EXPECT_EQ(r.status, 1) << r.screen;
  EXPECT_THAT(r.out, HasSubstr("src/config.py:1:9  github-pat ghp_ab"));  // from the repository's top
  EXPECT_THAT(r.out, Not(HasSubstr("clean.py")));
  EXPECT_THAT(r.out, HasSubstr("(2 files scanned)"));

  Git({"add", "src/config.py"});
  auto fixed = Sv({"scan", "--staged", "--format", "json"});
  EXPECT_EQ(fixed.status, 0) << fixed.screen;
  EXPECT_EQ(fixed.out, "{\"files_scanned\":2,\"findings\":[]}\n");
}

TEST_F(ScanStaged, TheTopsExclusionsApplyToStagedFiles) {
  box.WriteFile("repo/.sorvaneignore", "fixtures/\n");
  box.WriteFile("repo/test/fixtures/fake.env", kLeak);
  box.WriteFile("repo/docs/example.md", kLeak);
  box.WriteFile("repo/app.env", kLeak);
  Git({"add", "."});
  auto r = Sv({"scan", "--staged", "--exclude", "docs/*.md", "--format", "json"});
  EXPECT_EQ(r.status, 1) << r.screen;
  EXPECT_THAT(r.out, HasSubstr("\"file\":\"app.env\""));
  EXPECT_THAT(r.out, Not(HasSubstr("fake.env")));
  EXPECT_THAT(r.out, Not(HasSubstr("example.md")));
  EXPECT_THAT(r.err, HasSubstr("scan: 2 path(s) excluded\n"));
}

TEST_F(ScanStaged, NothingStagedBinaryAndDeletedFilesGiveNoFindings) {
  auto empty = Sv({"scan", "--staged"});
  EXPECT_EQ(empty.status, 0) << empty.screen;
  EXPECT_THAT(empty.out, HasSubstr("0 file(s) scanned"));

  box.WriteFile("repo/gone.txt", kLeak);
  Git({"add", "gone.txt"});
  Git({"commit", "-q", "--no-verify", "-m", "old leak"});
  Git({"rm", "-q", "gone.txt"});
  box.WriteFile("repo/blob.bin", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\xff", 9) + kLeak);
  Git({"add", "blob.bin"});
  auto r = Sv({"scan", "--staged"});
  EXPECT_EQ(r.status, 0) << r.screen;
  EXPECT_THAT(r.out, HasSubstr("0 file(s) scanned"));
}

TEST_F(ScanStaged, AHookStopsACommitWithALeak) {
  box.WriteFile("repo/.git/hooks/pre-commit", std::string("#!/bin/sh\nexec ") + SV_BINARY + " scan --staged\n");
  ::chmod(box.Path("repo/.git/hooks/pre-commit").c_str(), 0755);
  box.WriteFile("repo/app.env", kLeak);
  Git({"add", "app.env"});
  Options opts;
  opts.program = "/usr/bin/git";
  opts.cwd = "repo";
  auto stopped = RunSv(box, {"commit", "-m", "leak"}, {}, opts);
  EXPECT_NE(stopped.status, 0) << stopped.screen;
  EXPECT_THAT(stopped.err, HasSubstr("app.env:1:9"));  // git gives a hook's output to standard error
  EXPECT_NE(RunSv(box, {"rev-parse", "--verify", "-q", "HEAD"}, {}, opts).status, 0);  // no commit made

  box.WriteFile("repo/app.env", "token = from-the-vault\n");
  Git({"add", "app.env"});
  Git({"commit", "-q", "-m", "clean"});
}

TEST_F(ScanStaged, NoRepositoryNoGitOrPathsAreRefused) {
  box.MakeDir("plain");
  auto outside = Sv({"scan", "--staged"}, "plain");
  EXPECT_EQ(outside.status, 2);
  EXPECT_THAT(outside.err, HasSubstr("Error: scanning staged files: fatal: not a git repository"));
  EXPECT_EQ(outside.out, "");
  auto unasked = Sv({"scan", "--staged", "--values"}, "plain");  // no password for a scan that cannot be
  EXPECT_EQ(unasked.status, 2);
  EXPECT_THAT(unasked.screen, Not(HasSubstr("password")));

  Options no_git;
  no_git.cwd = "repo";
  no_git.env["PATH"] = "/nonexistent";
  auto missing = RunSv(box, {"scan", "--staged"}, {}, no_git);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "Error: scanning staged files: git not found on PATH\n");

  auto paths = Sv({"scan", "--staged", "src"});
  EXPECT_EQ(paths.status, 1);
  EXPECT_THAT(paths.err, HasSubstr("Error: --staged takes no path arguments"));
}

}  // namespace
}  // namespace sv::e2e
