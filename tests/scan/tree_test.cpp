// Scanning trees: the walk over small fixture trees built in a temporary
// working directory, what is passed over, and the threaded scan against the
// one-thread one.
#include "scan/tree.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "detector/scanner.hpp"
#include "support/work_dir.hpp"

namespace sv::scan {
namespace {

namespace fs = std::filesystem;

const std::string kAwsKey = "AKIAIOSFODNN7EXAMPLE";  // aws-access-key, 20 characters

class ScanTree : public ::testing::Test {
 protected:
  static void write(const std::string& path, const std::string& data) {
    sv::testing::WorkDir::Write(path, data);
  }
  static Results scan(const std::vector<std::string>& roots, unsigned workers = 1) {
    detector::Scanner scanner = detector::NewScanner({});
    auto results = ScanPaths(scanner, roots, workers);
    EXPECT_TRUE(results) << results.error().Text();
    return results ? *results : Results{};
  }
  static std::vector<std::string> files(const Results& s) {
    std::vector<std::string> out;
    for (const FileFinding& f : s.findings) out.push_back(f.file);
    return out;
  }

  sv::testing::WorkDir dir_;
};

TEST_F(ScanTree, WalksInNameOrderSkippingDotDirectories) {
  write("b/z.txt", "k=" + kAwsKey + "\n");
  write("b/a.txt", kAwsKey);
  write("a.txt", "nothing here\n");
  write(".env", "AWS=" + kAwsKey);
  write(".git/config", kAwsKey);
  write(".idea/x/y.txt", kAwsKey);
  write("b/.hidden/c.txt", kAwsKey);
  Results s = scan({"."});
  EXPECT_EQ(files(s), (std::vector<std::string>{".env", "b/a.txt", "b/z.txt"}));
  EXPECT_EQ(s.files_scanned, 4);
  EXPECT_EQ(s.findings[2].line, 1);
  EXPECT_EQ(s.findings[2].col, 3);
  EXPECT_EQ(s.findings[2].rule_id, "aws-access-key");
  EXPECT_EQ(s.findings[2].text, kAwsKey);

  // Paths below other roots are joined and cleaned; a file root stays as typed.
  EXPECT_EQ(files(scan({"./b/"})), (std::vector<std::string>{"b/a.txt", "b/z.txt"}));
  EXPECT_EQ(files(scan({"b//z.txt"})), (std::vector<std::string>{"b//z.txt"}));
  EXPECT_EQ(files(scan({".git/config"})), (std::vector<std::string>{".git/config"}));

  // A root is walked whatever its name; dot-directories below it are not.
  write(".github/ci.yml", kAwsKey);
  write(".github/.cache/x", kAwsKey);
  EXPECT_EQ(files(scan({".github"})), (std::vector<std::string>{".github/ci.yml"}));
  EXPECT_EQ(files(scan({"b/.."})), (std::vector<std::string>{".env", "b/a.txt", "b/z.txt"}));
}

TEST_F(ScanTree, RootsThatCannotBeReadAreListedInOrderWithTheReason) {
  write("ok.txt", "fine\n");
  write("deep/missing-below/.keep", "");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  fs::create_symlink("nowhere", "dangling");
  const std::vector<std::string> roots = {"confg.js", "ok.txt", "ok.txt/x", "fifo", "dangling", "deep"};
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"confg.js", "No such file or directory"},
      {"ok.txt/x", "Not a directory"},
      {"fifo", "not a regular file"},
      {"dangling", "No such file or directory"},
  };
  for (unsigned workers : {1u, 3u}) {
    Results s = scan(roots, workers);
    std::vector<std::pair<std::string, std::string>> got;
    for (const UnreadableRoot& u : s.unreadable) got.emplace_back(u.path, u.reason);
    EXPECT_EQ(got, expected) << workers << " workers";
    EXPECT_EQ(s.files_scanned, 2) << workers << " workers";  // ok.txt and .keep
  }
}

TEST_F(ScanTree, ARootDirectoryThatCannotBeOpenedIsListedButNotOneBelowIt) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  write("locked/k.txt", kAwsKey);
  write("tree/locked/k.txt", kAwsKey);
  ASSERT_EQ(::chmod("locked", 0), 0);
  ASSERT_EQ(::chmod("tree/locked", 0), 0);
  Results s = scan({"locked", "tree"});
  ::chmod("locked", 0700);
  ::chmod("tree/locked", 0700);
  ASSERT_EQ(s.unreadable.size(), 1u);
  EXPECT_EQ(s.unreadable[0].path, "locked");
  EXPECT_EQ(s.unreadable[0].reason, "Permission denied");
}

TEST_F(ScanTree, TheSameFileTwiceCountsTwice) {
  write("k.txt", kAwsKey);
  Results s = scan({"k.txt", "k.txt"});
  EXPECT_EQ(s.files_scanned, 2);
  EXPECT_EQ(files(s), (std::vector<std::string>{"k.txt", "k.txt"}));
}

TEST_F(ScanTree, ThreadsLeaveTheSameResultsAsOne) {
  // Many small files, a few near the limit that must wait for room, binary
  // files, links and dot-directories, over several roots.
  for (int d = 0; d < 6; ++d) {
    for (int f = 0; f < 40; ++f) {
      std::string name = "t/d" + std::to_string(d) + "/f" + std::to_string(f);
      write(name + ".txt", f % 3 == 0 ? "x\nk = " + kAwsKey + "\n" + std::to_string(f) : "plain\n");
      if (f % 7 == 0) write(name + ".bin", std::string(64, '\x01') + kAwsKey);
    }
  }
  for (int k = 0; k < 3; ++k) {
    write("t/big" + std::to_string(k), std::string(4 << 20, 'a') + " " + kAwsKey + "\n");
  }
  write("t/.git/x", kAwsKey);
  fs::create_symlink("d0/f0.txt", "t/link.txt");
  write("u.txt", kAwsKey);

  const std::vector<std::string> roots = {"t", "u.txt", "missing", "t/d1"};
  Results one = scan(roots);
  ASSERT_GT(one.findings.size(), 80u);
  for (unsigned workers : {2u, 3u, 8u}) {
    Results many = scan(roots, workers);
    EXPECT_EQ(many.files_scanned, one.files_scanned) << workers;
    ASSERT_EQ(many.unreadable.size(), 1u) << workers;
    EXPECT_EQ(many.unreadable[0].path, "missing") << workers;
    ASSERT_EQ(many.findings.size(), one.findings.size()) << workers;
    for (size_t i = 0; i < one.findings.size(); ++i) {
      const FileFinding &a = one.findings[i], &b = many.findings[i];
      ASSERT_EQ(std::tie(a.file, a.line, a.col, a.rule_id, a.text), std::tie(b.file, b.line, b.col, b.rule_id, b.text))
          << workers << " workers, finding " << i;
    }
  }
}

TEST_F(ScanTree, PassesOverWhatItCannotOrShouldNotRead) {
  write("empty.txt", "");
  write("binary.bin", "\xff" + std::string(100, '\x01') + kAwsKey);
  write("limit.txt", kAwsKey + std::string(kMaxFileBytes - kAwsKey.size(), '\n'));
  write("over.txt", kAwsKey + std::string(kMaxFileBytes + 1 - kAwsKey.size(), '\n'));
  write("real/k.txt", kAwsKey);
  fs::create_directory_symlink("real", "dirlink");
  fs::create_symlink("loop", "loop");
  fs::create_symlink("missing", "dangling");
  fs::create_symlink("real/k.txt", "filelink");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);  // opening it for reading would wait forever
  Results s = scan({".", "does-not-exist"});
  // empty.txt, filelink (read through), limit.txt, real/k.txt
  EXPECT_EQ(s.files_scanned, 4);
  EXPECT_EQ(files(s), (std::vector<std::string>{"filelink", "limit.txt", "real/k.txt"}));
  // Only the missing root is named; what fails below a root is not.
  ASSERT_EQ(s.unreadable.size(), 1u);
  EXPECT_EQ(s.unreadable[0].path, "does-not-exist");
}

TEST_F(ScanTree, NoscanLinesAreBlankedAndLaterLinesKeepTheirNumbers) {
  write("c.py", "a = 1\nkey = '" + kAwsKey + "'  # noscan\nb = '" + kAwsKey + "'\n");
  Results s = scan({"c.py"});
  ASSERT_EQ(s.findings.size(), 1u);
  EXPECT_EQ(s.findings[0].line, 3);
  EXPECT_EQ(s.findings[0].col, 6);
}

}  // namespace
}  // namespace sv::scan
