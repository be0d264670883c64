// The commit listing as git writes it, read back: NUL-separated fields,
// where a name or a path may hold anything but NUL; and file versions read
// by both readers of a repository.
#include "scan/git_repo.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/git_objects.hpp"
#include "support/work_dir.hpp"

namespace sv::scan {
namespace {

const std::string kC1(40, '1'), kC2(40, '2'), kB1(40, 'a'), kB2(40, 'b'), kZero(40, '0');

// One commit's record as `git log --raw -z` with the listing's format writes it.
std::string commit(const std::string& id, const std::string& parents, const std::string& author) {
  return std::string("\0commit ", 8) + id + " 1700000000" + (parents.empty() ? "" : " " + parents) +
         std::string("\0", 1) + author + std::string("\0", 1) + "2023-11-14T22:13:20+01:00" +
         std::string("\0\0", 2) + "\n";
}
std::string change(const std::string& mode, const std::string& blob, const std::string& status,
                   const std::string& path) {
  return ":100644 " + mode + " " + kB2 + " " + blob + " " + status + std::string("\0", 1) + path +
         std::string("\0", 1);
}

TEST(ParseCommitLog, ReadsCommitsAndTheirRegularFiles) {
  const std::string out = commit(kC1, "", "Ann") + change("100644", kB1, "A", "a.env") +
                          change("100755", kB2, "A", "bin/run") + change("120000", kB1, "A", "link") +
                          change("160000", kB1, "A", "sub") + commit(kC2, kC1, "Bo") +
                          change("000000", kZero, "D", "a.env");
  std::vector<CommitRecord> got = ParseCommitLog(out);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, kC1);
  EXPECT_TRUE(got[0].parents.empty());
  EXPECT_EQ(got[0].committer_time, 1700000000);
  EXPECT_EQ(got[0].author, "Ann");
  EXPECT_EQ(got[0].author_date, "2023-11-14T22:13:20+01:00");
  // Symbolic links, submodules and deletions bring no content in.
  ASSERT_EQ(got[0].changed.size(), 2u);
  EXPECT_EQ(got[0].changed[0].path, "a.env");
  EXPECT_EQ(got[0].changed[0].blob, kB1);
  EXPECT_EQ(got[0].changed[1].path, "bin/run");
  EXPECT_EQ(got[1].parents, std::vector<std::string>{kC1});
  EXPECT_TRUE(got[1].changed.empty());
}

TEST(ParseCommitLog, NamesAndPathsAreOnlyData) {
  struct Case {
    std::string name, author, path;
  } cases[] = {
      {"an author that looks like a record", "commit " + kC2 + " 1 " + kC1, "a.txt"},
      {"an author that looks like a change", ":100644 100644 x y M", "a.txt"},
      {"an empty author", "", "a.txt"},
      {"a path with a newline and colon", "Ann", "dir\n:odd/commit x"},
  };
  for (const Case& c : cases) {
    std::vector<CommitRecord> got = ParseCommitLog(commit(kC1, "", c.author) + change("100644", kB1, "A", c.path));
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].author, c.author) << c.name;
    ASSERT_EQ(got[0].changed.size(), 1u) << c.name;
    EXPECT_EQ(got[0].changed[0].path, c.path) << c.name;
  }
}

TEST(ParseCommitLog, AListingCutShortKeepsWhatWasWhole) {
  const std::string whole = commit(kC1, "", "Ann") + change("100644", kB1, "A", "a.env");
  const std::string cut = whole + commit(kC2, kC1, "Bo").substr(0, 30);
  std::vector<CommitRecord> got = ParseCommitLog(cut);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].changed.size(), 1u);
  EXPECT_TRUE(ParseCommitLog("").empty());
  EXPECT_TRUE(ParseCommitLog(std::string("\0commit nothex 1\0a\0b\0", 22)).empty());
}

TEST(ParseCommitLog, PiecesCutAnywhereGiveTheWholeListing) {
  // git's output comes in reads of any length: a piece may end inside a
  // field, right after a NUL or between a change and its path.
  const std::string out = commit(kC1, "", "Ann Lee") + change("100644", kB1, "A", "a.env") +
                          change("100755", kB2, "A", "bin/run") + commit(kC2, kC1, "Bo") +
                          change("100644", kB2, "M", "a.env");
  const std::vector<CommitRecord> whole = ParseCommitLog(out);
  ASSERT_EQ(whole.size(), 2u);
  auto same = [](const std::vector<CommitRecord>& a, const std::vector<CommitRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
      if (a[k].id != b[k].id || a[k].parents != b[k].parents || a[k].author != b[k].author ||
          a[k].author_date != b[k].author_date || a[k].changed.size() != b[k].changed.size()) {
        return false;
      }
      for (size_t c = 0; c < a[k].changed.size(); ++c) {
        if (a[k].changed[c].blob != b[k].changed[c].blob || a[k].changed[c].path != b[k].changed[c].path) return false;
      }
    }
    return true;
  };
  for (size_t cut = 0; cut <= out.size(); ++cut) {
    for (size_t second = cut; second <= out.size(); second += 7) {
      CommitLogParser parser;
      std::vector<CommitRecord> got;
      parser.Feed(std::string_view(out).substr(0, cut), got);
      // A commit is handed on only once the next one has begun.
      EXPECT_LE(got.size(), cut < out.find("commit " + kC2) ? 0u : 1u) << "cut at " << cut;
      parser.Feed(std::string_view(out).substr(cut, second - cut), got);
      parser.Feed(std::string_view(out).substr(second), got);
      parser.Finish(got);
      ASSERT_TRUE(same(got, whole)) << "cut at " << cut << " and " << second;
    }
  }
}

// A shell command's standard output; the command must succeed.
std::string shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << command;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(GitRepoReadBlobs, LibgitAndGitGiveTheSameAnswers) {
  testing::WorkDir dir;
  testing::WorkDir::Write("repo/small.txt", "key: 1\n");
  testing::WorkDir::Write("repo/big.txt", std::string(200, 'b'));
  testing::WorkDir::Write("repo/empty.txt", "");
  testing::WorkDir::Write("repo/broken.txt", "this version will be damaged\n");
  const std::string git = "GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -C repo ";
  shell(git + "init -q && " + git + "add -A && " + git +
        "-c user.name=t -c user.email=t@example.com commit -q -m one");
  std::vector<std::string> ids;
  for (const char* f : {"small.txt", "big.txt", "empty.txt", "broken.txt"}) {
    ids.push_back(shell(git + "rev-parse HEAD:" + f));
  }
  ids.push_back(std::string(40, '1'));  // in no repository
  const std::string loose = "repo/.git/objects/" + ids[3].substr(0, 2) + "/" + ids[3].substr(2);
  ::chmod(loose.c_str(), 0644);
  testing::WorkDir::Write(loose, "not a zlib stream at all");
  // Else the library reader would quietly be git as well.
  ASSERT_TRUE(platform::GitObjects::Open("repo/.git/objects")) << "libgit2 belongs to the test machine";

  struct Answer {
    BlobState state;
    std::string content, reason;
    bool operator==(const Answer&) const = default;
  };
  auto read = [&](GitRepo::Reader reader) {
    std::map<size_t, Answer> got;
    auto repo = GitRepo::Open("repo", reader);
    EXPECT_TRUE(repo) << repo.error().Text();
    if (!repo) return got;
    std::mutex mu;
    auto status = repo->ReadBlobs(ids, 100, 2, [&](size_t k, BlobState state, std::string& content,
                                                   const std::string& reason) {
      std::lock_guard lock(mu);
      EXPECT_TRUE(got.emplace(k, Answer{state, content, reason}).second) << "twice: " << k;
    });
    EXPECT_TRUE(status) << status.error().Text();
    return got;
  };
  const std::map<size_t, Answer> want = {
      {0, {BlobState::Read, "key: 1\n", ""}},
      {1, {BlobState::TooLarge, "", ""}},  // over the 100 bytes asked for
      {2, {BlobState::Read, "", ""}},
      {3, {BlobState::Damaged, "", "missing or unreadable"}},
      {4, {BlobState::Damaged, "", "missing or unreadable"}},
  };
  EXPECT_TRUE(read(GitRepo::Reader::Library) == want);
  EXPECT_TRUE(read(GitRepo::Reader::Git) == want);
}

}  // namespace
}  // namespace sv::scan
