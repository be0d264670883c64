// scan --history as a team meets it: a key committed and removed, one on
// a branch nobody has checked out, one only in a tag, a file renamed after
// the key came in, a key carried through fifty edits, a key that only a
// merge's resolution holds, and the working tree's uncommitted files. The
// repositories are built here with git; none of them is trusted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

#include "e2e/harness.hpp"
#include "util/json.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One token per case; the first six characters (what the report shows)
// tell them apart.
std::string token(char tag) { return std::string("ghp_") + tag + tag + "cdefghijklmnopqrstuvwxyz0123456789"; }
std::string shownToken(char tag) { return std::string("ghp_") + tag + tag; }

// What a JSON report says of one finding.
struct Reported {
  std::string file, commit, secret;
  bool in_head = false;
  auto operator<=>(const Reported&) const = default;
};

void PrintTo(const Reported& r, std::ostream* os) {
  *os << "{" << r.file << " @ " << (r.commit.empty() ? "-" : r.commit.substr(0, 7)) << " " << r.secret
      << (r.in_head ? " in_head" : "") << "}";
}

std::vector<Reported> reported(const std::string& json) {
  std::vector<Reported> out;
  auto doc = JsonParse(json);
  if (!doc || !doc->contains("findings")) return {{"<not a report>", json, "", false}};
  for (const auto& f : (*doc)["findings"]) {
    out.push_back({f["file"].get<std::string>(), f["commit"].is_null() ? "" : f["commit"].get<std::string>(),
                   f["secret"].get<std::string>().substr(0, 6), f["in_head"].get<bool>()});
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A sandbox in which git commits with fixed names and a clock that
// advances a minute per git run, so that commit ids and dates are stable.
class Repos {
 public:
  Repos() {
    box.env["GIT_AUTHOR_NAME"] = "Dev One";
    box.env["GIT_COMMITTER_NAME"] = "Dev One";
    box.env["GIT_AUTHOR_EMAIL"] = box.env["GIT_COMMITTER_EMAIL"] = "dev@example.com";
    box.env["GIT_CONFIG_NOSYSTEM"] = "1";
    box.env["GIT_CONFIG_GLOBAL"] = box.Path("gitconfig");
    box.WriteFile("gitconfig", "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n");
  }

  Outcome Git(const std::string& cwd, const std::vector<std::string>& args) {
    Options opts;
    opts.program = "/usr/bin/git";
    opts.cwd = cwd;
    opts.stdin_tty = false;
    // From 2021-03-01 12:00 UTC, a minute later at each call.
    const std::string date = "@" + std::to_string(1614600000 + 60 * ++minute_) + " +0000";
    opts.env["GIT_AUTHOR_DATE"] = opts.env["GIT_COMMITTER_DATE"] = date;
    Outcome r = RunSv(box, args, {}, opts);
    EXPECT_EQ(r.status, 0) << "git " << args[0] << " failed: " << r.screen;
    return r;
  }
  // Commits everything in the working tree; returns the commit's id.
  std::string Commit(const std::string& repo, const std::string& message) {
    Git(repo, {"add", "-A"});
    Git(repo, {"commit", "-q", "--no-verify", "-m", message});
    return Head(repo);
  }
  std::string Head(const std::string& repo) {
    std::string id = Git(repo, {"rev-parse", "HEAD"}).out;
    return id.substr(0, id.find('\n'));
  }
  Outcome Sv(const std::vector<std::string>& args, const std::string& cwd = "") {
    Options opts;
    opts.cwd = cwd;
    opts.stdin_tty = false;
    return RunSv(box, args, {}, opts);
  }

  Sandbox box;

 private:
  int minute_ = 0;
};

// One repository holding every case, built once for the suite.
class ScanHistory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repos_ = new Repos();
    Repos& r = *repos_;
    Sandbox& box = r.box;
    box.MakeDir("repo");
    r.Git("repo", {"init", "-q"});
    box.WriteFile("repo/README.md", "# app\n");
    box.WriteFile("repo/config/app.env", "TOKEN=" + token('A') + "\n");
    box.WriteFile("repo/blob.bin", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x00\xff", 10) + token('G') + "\n");
    box.WriteFile("repo/.gitignore", ".env\n");
    ids_["added"] = r.Commit("repo", "add config");
    box.WriteFile("repo/config/app.env", "TOKEN=from-the-vault\n");  // the leak removed
    r.Commit("repo", "remove the token");

    // A file renamed after the key came in, and a key through fifty edits.
    box.WriteFile("repo/old/name.env", "KEY=" + token('D') + "\n");
    box.WriteFile("repo/log.txt", "TOKEN=" + token('E') + "\nedit 0\n");
    ids_["renamed"] = r.Commit("repo", "name and log");
    box.MakeDir("repo/new");
    r.Git("repo", {"mv", "old/name.env", "new/name.env"});
    r.Commit("repo", "rename");
    for (int k = 1; k <= 50; ++k) {
      box.WriteFile("repo/log.txt", "TOKEN=" + token('E') + "\nedit " + std::to_string(k) + "\n");
      r.Commit("repo", "edit " + std::to_string(k));
    }

    // A branch never checked out here again, and a commit only a tag holds.
    r.Git("repo", {"checkout", "-q", "-b", "feature"});
    box.WriteFile("repo/feature.txt", "key: " + token('B') + "\n");
    ids_["feature"] = r.Commit("repo", "feature");
    r.Git("repo", {"checkout", "-q", "--detach", "main"});
    box.WriteFile("repo/tagged.txt", "key: " + token('C') + "\n");
    ids_["tagged"] = r.Commit("repo", "tagged");
    r.Git("repo", {"tag", "v-secret"});
    r.Git("repo", {"checkout", "-q", "main"});

    // A conflict whose resolution holds what neither side did.
    box.WriteFile("repo/merge.txt", "value = 1\n");
    r.Commit("repo", "merge base");
    r.Git("repo", {"checkout", "-q", "-b", "side"});
    box.WriteFile("repo/merge.txt", "value = 2\n");
    r.Commit("repo", "side");
    r.Git("repo", {"checkout", "-q", "main"});
    box.WriteFile("repo/merge.txt", "value = 3\n");
    r.Commit("repo", "main side");
    Options quiet;
    quiet.program = "/usr/bin/git";
    quiet.cwd = "repo";
    RunSv(box, {"merge", "-q", "side"}, {}, quiet);  // fails: the conflict
    box.WriteFile("repo/merge.txt", "value = 4\ntoken = " + token('F') + "\n");
    ids_["merge"] = r.Commit("repo", "merge side");
    ids_["main"] = ids_["merge"];

    // The working tree: an ignored .env, a committed file changed, and a
    // committed key that is still there unchanged.
    box.WriteFile("repo/.env", "TOKEN=" + token('H') + "\n");
    box.WriteFile("repo/log.txt", "TOKEN=" + token('E') + "\nedit 50\nmore: " + token('I') + "\n");
  }
  static void TearDownTestSuite() {
    delete repos_;
    repos_ = nullptr;
  }

  static std::string id(const std::string& name) { return ids_.at(name); }
  Repos& r() { return *repos_; }
  Sandbox& box() { return repos_->box; }

  static Repos* repos_;
  static std::map<std::string, std::string> ids_;
};

Repos* ScanHistory::repos_ = nullptr;
std::map<std::string, std::string> ScanHistory::ids_;

TEST_F(ScanHistory, EverySecretIsReportedOnceAtTheCommitThatBroughtItIn) {
  auto run = r().Sv({"scan", "--history", "--format", "json"}, "repo");
  EXPECT_EQ(run.status, 1) << run.screen;
  std::vector<Reported> want = {
      {"config/app.env", id("added"), shownToken('A'), false},  // added, then removed
      {"feature.txt", id("feature"), shownToken('B'), false},   // a branch not checked out
      {"tagged.txt", id("tagged"), shownToken('C'), false},     // only in a tag
      {"old/name.env", id("renamed"), shownToken('D'), true},   // at its first path; HEAD has it renamed
      {"log.txt", id("renamed"), shownToken('E'), true},        // once across fifty edits
      {"merge.txt", id("merge"), shownToken('F'), true},        // brought in by the merge itself
      {".env", "", shownToken('H'), false},                     // ignored and uncommitted
      {"log.txt", "", shownToken('I'), false},                  // a committed file's new line
  };
  std::sort(want.begin(), want.end());
  EXPECT_EQ(reported(run.out), want);  // nothing of blob.bin: binary
  auto doc = JsonParse(run.out);
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["commits_scanned"], 60);
  const auto& first = (*doc)["findings"][0];
  EXPECT_EQ(first["author"], "Dev One");
  EXPECT_THAT(first["date"].get<std::string>(), testing::MatchesRegex("2021-03-0.T..:..:..\\+00:00"));
  EXPECT_THAT(run.err, Not(HasSubstr("scan:")));  // nothing damaged, nothing skipped

  auto only = r().Sv({"scan", "--history-only", "--format", "json", "repo"});
  EXPECT_EQ(only.status, 1) << only.screen;
  std::erase_if(want, [](const Reported& f) { return f.commit.empty(); });
  EXPECT_EQ(reported(only.out), want);
}

TEST_F(ScanHistory, TheTextReportNamesTheCommitAndWhatIsOnlyInHistory) {
  auto run = r().Sv({"scan", "--history", "--color", "never"}, "repo");
  EXPECT_EQ(run.status, 1) << run.screen;
  const std::string added = id("added").substr(0, 7);
  EXPECT_THAT(run.out, HasSubstr("config/app.env @ " + added + " (2021-03-"));
  EXPECT_THAT(run.out, HasSubstr(", Dev One)\n  HIGH  config/app.env:1:7  github-pat ghp_AA"));
  EXPECT_THAT(run.out, HasSubstr("***\u2026  (only in history: revoke it)\n"));
  EXPECT_THAT(run.out, HasSubstr(".env (not committed)\n  HIGH  .env:1:7  github-pat ghp_HH"));
  EXPECT_THAT(run.out, HasSubstr("8 finding(s) across 8 file(s)  ("));
  EXPECT_THAT(run.out, HasSubstr("file version(s) in 60 commit(s) scanned)\n"));
  auto sarif = r().Sv({"scan", "--history-only", "--format", "sarif"}, "repo");
  EXPECT_THAT(sarif.out, HasSubstr("\"sv/commit\":\"" + id("merge") + "\""));
  EXPECT_THAT(sarif.out, HasSubstr("\"in_head\":true"));
}

// On a terminal one line tells how far the reading is (redrawn at most ten
// times a second, so a small history shows its first state) and is gone
// at the end; on a pipe (every test above) nothing.
TEST_F(ScanHistory, AProgressLineShowsOnATerminalAndIsClearedAtTheEnd) {
  Options opts;
  opts.cwd = "repo";
  opts.stdin_tty = false;
  opts.stderr_tty = true;
  Outcome run = RunSv(box(), {"scan", "--history-only", "--format", "json"}, {}, opts);
  EXPECT_EQ(run.status, 1) << run.screen;
  EXPECT_THAT(run.screen, testing::MatchesRegex("(\r\x1b\\[Kscan: [0-9]+ commits, [0-9]+ file versions, "
                                                "[0-9]+\\.[0-9] MB)+\r\x1b\\[K"));
  EXPECT_EQ(reported(run.out).size(), 6u);  // the report itself as on a pipe
}

TEST_F(ScanHistory, SinceReportsOnlyWhatNewCommitsBroughtIn) {
  auto run = r().Sv({"scan", "--history-only", "--since", "main", "--format", "json"}, "repo");
  EXPECT_EQ(run.status, 1) << run.screen;
  std::vector<Reported> want = {{"feature.txt", id("feature"), shownToken('B'), false},
                                {"tagged.txt", id("tagged"), shownToken('C'), false}};
  EXPECT_EQ(reported(run.out), want);
  EXPECT_EQ((*JsonParse(run.out))["commits_scanned"], 2);

  auto none = r().Sv({"scan", "--history-only", "--since=--all", "repo"});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "Error: scanning history: --since \"--all\": not a commit\n");
}

TEST_F(ScanHistory, ExclusionsAndBaselinesApplyToPathsAtOrigin) {
  auto run = r().Sv({"scan", "--history-only", "--exclude", "old/", "--exclude", "*.txt", "--format", "json",
                     "--report", "../hist.json"},
                    "repo");
  EXPECT_EQ(run.status, 1) << run.screen;
  std::vector<Reported> want = {{"config/app.env", id("added"), shownToken('A'), false}};
  EXPECT_EQ(reported(box().ReadFile("hist.json")), want);
  EXPECT_THAT(run.err, HasSubstr("path(s) excluded\n"));
  // A tree scan of the same file finds the same fingerprint.
  box().WriteFile("tree/config/app.env", "TOKEN=" + token('A') + "\n");
  auto tree = RunSv(box(), {"scan", "config", "--format", "json"}, {}, [&] {
    Options o;
    o.cwd = "tree";
    return o;
  }());
  auto tree_doc = JsonParse(tree.out);
  auto hist_doc = JsonParse(box().ReadFile("hist.json"));
  ASSERT_TRUE(tree_doc && hist_doc);
  EXPECT_EQ((*tree_doc)["findings"][0]["fingerprint"], (*hist_doc)["findings"][0]["fingerprint"]);
  auto known = r().Sv({"scan", "--history-only", "--exclude", "old/", "--exclude", "*.txt", "--baseline",
                       "../hist.json"},
                      "repo");
  EXPECT_EQ(known.status, 0) << known.screen;
}

TEST_F(ScanHistory, BareAndShallowClonesAreScanned) {
  r().Git(".", {"clone", "-q", "--mirror", "repo", "bare.git"});
  auto bare = r().Sv({"scan", "--history", "--format", "json", "bare.git"});
  EXPECT_EQ(bare.status, 1) << bare.screen;
  EXPECT_EQ(reported(bare.out).size(), 6u);  // no working tree: nothing uncommitted

  r().Git(".", {"clone", "-q", "--depth", "1", "file://" + box().Path("repo"), "shallow"});
  auto shallow = r().Sv({"scan", "--history", "--format", "json"}, "shallow");
  EXPECT_EQ(shallow.status, 1) << shallow.screen;
  EXPECT_THAT(shallow.err, HasSubstr("is a shallow clone: history before its oldest commits is not there"));
  std::vector<Reported> head = {{"log.txt", id("main"), shownToken('E'), true},
                                {"merge.txt", id("main"), shownToken('F'), true},
                                {"new/name.env", id("main"), shownToken('D'), true}};
  EXPECT_EQ(reported(shallow.out), head);
}

TEST(ScanHistoryRefused, NotARepositoryAndWrongCombinations) {
  Repos r;
  r.box.MakeDir("plain");
  auto plain = r.Sv({"scan", "--history", "plain"});
  EXPECT_EQ(plain.status, 2);
  EXPECT_THAT(plain.err, HasSubstr("Error: scanning history: fatal: not a git repository"));
  EXPECT_EQ(plain.out, "");
  auto unasked = r.Sv({"scan", "--history", "--values", "plain"});  // no password for a scan that cannot be
  EXPECT_EQ(unasked.status, 2);
  EXPECT_THAT(unasked.screen, Not(HasSubstr("password")));
  auto missing = r.Sv({"scan", "--history", "nowhere"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("Error: scanning history: nowhere: "));
  auto staged = r.Sv({"scan", "--history", "--staged"});
  EXPECT_EQ(staged.status, 1);
  EXPECT_THAT(staged.err, HasSubstr("Error: --history and --staged cannot be combined"));
  auto two = r.Sv({"scan", "--history", "a", "b"});
  EXPECT_EQ(two.status, 1);
  EXPECT_THAT(two.err, HasSubstr("Error: --history takes one repository"));

  r.box.MakeDir("empty");
  r.Git("empty", {"init", "-q"});
  auto empty = r.Sv({"scan", "--history", "--format", "json", "empty"});
  EXPECT_EQ(empty.status, 0) << empty.screen;
  EXPECT_EQ(empty.out, "{\"commits_scanned\":0,\"files_scanned\":0,\"findings\":[]}\n");
}

TEST(ScanHistoryHostile, NothingTheRepositoryNamesIsRun) {
  Repos r;
  Sandbox& box = r.box;
  box.MakeDir("repo");
  r.Git("repo", {"init", "-q"});
  box.WriteFile("repo/a.txt", "key: " + token('A') + "\n");
  box.WriteFile("repo/.gitattributes", "* diff=evil filter=evil\n");
  box.WriteFile("repo/title\x1b]0;owned\x07.txt", "key: " + token('T') + "\n");  // a name that drives a terminal
  r.Commit("repo", "one");
  box.WriteFile("repo/a.txt", "key: none\n");
  r.Commit("repo", "two");
  // Every program the repository could name writes the marker.
  const std::string marker = box.Path("ran");
  box.WriteFile("evil.sh", "#!/bin/sh\necho \"$0 $*\" >> '" + marker + "'\ncat\n");
  ::chmod(box.Path("evil.sh").c_str(), 0755);
  const std::string evil = box.Path("evil.sh");
  std::string config = box.ReadFile("repo/.git/config");
  config += "[core]\n\tfsmonitor = " + evil + "\n\tpager = " + evil + "\n\tsshCommand = " + evil + "\n"
            "[diff]\n\texternal = " + evil + "\n"
            "[diff \"evil\"]\n\ttextconv = " + evil + "\n\tcommand = " + evil + "\n"
            "[filter \"evil\"]\n\tclean = " + evil + "\n\tsmudge = " + evil + "\n\tprocess = " + evil + "\n"
            "[log]\n\tshowSignature = true\n[gpg]\n\tprogram = " + evil + "\n"
            "[pager]\n\tlog = " + evil + "\n";
  box.WriteFile("repo/.git/config", config);
  for (const char* hook : {"post-checkout", "post-index-change", "reference-transaction", "pre-auto-gc",
                           "post-rewrite", "fsmonitor-watchman"}) {
    box.WriteFile(std::string("repo/.git/hooks/") + hook, "#!/bin/sh\n'" + evil + "' hook\n");
    ::chmod(box.Path(std::string("repo/.git/hooks/") + hook).c_str(), 0755);
  }
  Options opts;
  opts.cwd = "repo";
  opts.stdin_tty = false;
  opts.env["GIT_EXTERNAL_DIFF"] = evil;
  opts.env["GIT_PAGER"] = evil;
  opts.env["GIT_DIR"] = box.Path("nowhere");
  auto run = RunSv(box, {"scan", "--history", "--format", "json"}, {}, opts);
  EXPECT_EQ(run.status, 1) << run.screen;
  auto found = reported(run.out);
  ASSERT_EQ(found.size(), 2u) << run.out;
  EXPECT_EQ(found[0].file, "a.txt");
  EXPECT_EQ(found[1].file, "title\x1b]0;owned\x07.txt");  // JSON escapes it itself
  EXPECT_FALSE(box.Exists("ran")) << box.ReadFile("ran");
  // On a terminal too, where a pager would start.
  opts.stdout_tty = true;
  auto tty = RunSv(box, {"scan", "--history"}, {}, opts);
  EXPECT_EQ(tty.status, 1) << tty.screen;
  EXPECT_THAT(tty.screen, HasSubstr("title\\x1b]0;owned\\x07.txt @ "));
  EXPECT_THAT(tty.screen, Not(HasSubstr("\x1b]0;")));
  EXPECT_FALSE(box.Exists("ran")) << box.ReadFile("ran");
  // The trap is armed: a plain `git log -p` here runs the repository's programs.
  Options plain;
  plain.program = "/usr/bin/git";
  plain.cwd = "repo";
  plain.stdin_tty = false;
  RunSv(box, {"log", "-p"}, {}, plain);
  EXPECT_TRUE(box.Exists("ran"));
}

TEST(ScanHistoryHostile, AWorkingTreeNamedElsewhereIsNotRead) {
  Repos r;
  Sandbox& box = r.box;
  box.MakeDir("repo");
  r.Git("repo", {"init", "-q"});
  box.WriteFile("repo/a.txt", "clean\n");
  r.Commit("repo", "one");
  box.WriteFile("outside/keys.env", "TOKEN=" + token('X') + "\n");
  std::string config = box.ReadFile("repo/.git/config");
  box.WriteFile("repo/.git/config", config + "[core]\n\tworktree = " + box.Path("outside") + "\n");
  auto run = r.Sv({"scan", "--history", "repo"});
  EXPECT_EQ(run.status, 0) << run.screen;
  EXPECT_THAT(run.err, HasSubstr("working tree is outside repo (core.worktree); its files were not scanned"));
  EXPECT_THAT(run.out, Not(HasSubstr("keys.env")));
}

TEST(ScanHistoryDamaged, ADamagedObjectIsNamedAndTheScanGoesOn) {
  Repos r;
  Sandbox& box = r.box;
  box.MakeDir("repo");
  r.Git("repo", {"init", "-q"});
  box.WriteFile("repo/broken.txt", "this version will be damaged\n");
  r.Commit("repo", "one");
  box.WriteFile("repo/good.txt", "key: " + token('G') + "\n");
  r.Commit("repo", "two");
  std::string blob = r.Git("repo", {"rev-parse", "HEAD:broken.txt"}).out.substr(0, 40);
  const std::string object = "repo/.git/objects/" + blob.substr(0, 2) + "/" + blob.substr(2);
  ::chmod(box.Path(object).c_str(), 0644);
  box.WriteFile(object, "not a zlib stream at all");

  auto run = r.Sv({"scan", "--history-only", "--format", "json", "repo"});
  EXPECT_EQ(run.status, 1) << run.screen;
  EXPECT_THAT(run.err, HasSubstr("scan: object " + blob + " (broken.txt): "));
  EXPECT_EQ(reported(run.out).size(), 1u);
  auto alone = r.Sv({"scan", "--history-only", "--exclude", "good.txt", "repo"});
  EXPECT_EQ(alone.status, 2) << alone.screen;
  EXPECT_THAT(alone.err, HasSubstr("scan: object " + blob + " (broken.txt): missing or unreadable\n"));
}

TEST(ScanHistoryDamaged, ACorruptPackedObjectStopsOneGitAndTheNextReadsOn) {
  Repos r;
  Sandbox& box = r.box;
  box.MakeDir("repo");
  r.Git("repo", {"init", "-q"});
  box.WriteFile("repo/a.txt", std::string(400, 'a') + "\n");
  box.WriteFile("repo/b.txt", "key: " + token('G') + "\n");
  r.Commit("repo", "one");
  r.Git("repo", {"repack", "-q", "-a", "-d"});
  const std::string blob = r.Git("repo", {"rev-parse", "HEAD:a.txt"}).out.substr(0, 40);
  // "ID blob SIZE PACKED-SIZE OFFSET" for each object of the pack.
  Options ls;
  ls.program = "/bin/ls";
  ls.cwd = "repo/.git/objects/pack";
  ls.stdin_tty = false;
  std::string pack = RunSv(box, {"-1"}, {}, ls).out;
  pack = pack.substr(0, pack.find('.'));  // "pack-ID", of pack-ID.idx
  Outcome listing = r.Git("repo", {"verify-pack", "-v", ".git/objects/pack/" + pack + ".idx"});
  size_t at = listing.out.find(blob + " blob");
  ASSERT_NE(at, std::string::npos) << listing.out;
  std::istringstream fields(listing.out.substr(at));
  std::string id, type;
  size_t size = 0, packed = 0, offset = 0;
  fields >> id >> type >> size >> packed >> offset;
  const std::string file = "repo/.git/objects/pack/" + pack + ".pack";
  std::string bytes = box.ReadFile(file);
  ASSERT_GT(bytes.size(), offset + 10);
  for (size_t k = offset + 4; k < offset + 10; ++k) bytes[k] = '\xff';  // inside its deflated data
  ::chmod(box.Path(file).c_str(), 0644);
  box.WriteFile(file, bytes);

  auto run = r.Sv({"scan", "--history-only", "--format", "json", "repo"});
  EXPECT_EQ(run.status, 1) << run.screen;
  EXPECT_THAT(run.err, HasSubstr("scan: object " + blob + " (a.txt): fatal: packed object " + blob));
  EXPECT_EQ(reported(run.out).size(), 1u);  // b.txt, read by the git started after
}

}  // namespace
}  // namespace sv::e2e
