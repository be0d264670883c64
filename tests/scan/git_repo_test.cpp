// The commit listing as git writes it, read back: NUL-separated fields,
// where a name or a path may hold anything but NUL.
#include "scan/git_repo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace sv::scan
