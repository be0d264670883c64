// The scan command: its text helpers, the report layout, the walk over
// small fixture trees built in a temporary directory, and the command's
// output, report file and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmd/command.hpp"
#include "cmd/scan.hpp"
#include "cmd/scan_report.hpp"
#include "cmd/scan_tree.hpp"
#include "detector/scanner.hpp"

namespace sv::cmd {
namespace {

namespace fs = std::filesystem;

const std::string kAwsKey = "AKIAIOSFODNN7EXAMPLE";  // aws-access-key, 20 characters

TEST(LooksLikeText, ValidUtf8OrFewControlBytes) {
  struct Case {
    std::string bytes;
    bool text;
  };
  auto nonUtf8 = [](size_t size, size_t controls) {
    std::string s(size, 'a');
    s[0] = '\xff';
    for (size_t i = 0; i < controls; ++i) s[1 + i] = '\x01';
    return s;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain\ttext\r\n", true},
      {"caf\xc3\xa9 \xe2\x82\xac", true},
      {std::string("nul\0inside", 10), true},       // valid UTF-8 wins, controls or not
      {nonUtf8(512, 51), true},                      // 51/512 < 0.1
      {nonUtf8(512, 52), false},                     // 52/512 >= 0.1
      {nonUtf8(10, 1), false},                       // exactly one tenth
      {nonUtf8(2000, 51) + std::string(100, '\x02'), true},  // only the first 512 count
      {std::string(100, '\x7f') + "\xff" + std::string(100, '\x80'), true},  // 127 and high bytes do not count
      {"\xff" + std::string(20, '\x0e'), false},
      {"\xff" + std::string(20, '\x0b') + std::string(20, '\x0c'), true},  // VT and FF are allowed
  };
  for (const Case& c : cases) EXPECT_EQ(looksLikeText(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

TEST(BlankNoscanLines, BlanksOnlyMarkedLinesKeepingEveryOffset) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"a\nkey = 1 # NOSCAN\nb", "a\n                \nb"},
      {"x = \"// NoScan\" + y\r\nz", std::string(20, ' ') + "\nz"},  // inside a string; CR blanked too
      {"#noscan\n//noscan\n# no scan", "#noscan\n//noscan\n# no scan"},
      {"# noscan", "        "},
      {"first\n// noscan\n", "first\n         \n"},
      {"", ""},
      {"a # nonoscan\n# nOsCaN x\n// nosca", "a # nonoscan\n          \n// nosca"},
      {"noscan # noscan # noscan", std::string(24, ' ')},
  };
  for (const Case& c : cases) {
    std::string got = blankNoscanLines(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    EXPECT_EQ(got.size(), c.in.size());
  }
}

TEST(PositionCounter, CountsLinesAndCharactersNotBytes) {
  std::string text = "one\n\xe2\x82\xac" "ab" + kAwsKey + "\n\tx\xff" "y" + kAwsKey;
  PositionCounter at(text);
  EXPECT_EQ(at.At(0), std::make_pair(1, 1));
  EXPECT_EQ(at.At(text.find(kAwsKey)), std::make_pair(2, 4));  // € is one character
  EXPECT_EQ(at.At(text.rfind(kAwsKey)), std::make_pair(3, 5));  // tab and the bad byte count one each

  // Several lines at once, a cut-short character before a line feed.
  std::string lines = "a\n\xe2\x82\nbb\n\n\xc3\xa9" + kAwsKey;
  PositionCounter far(lines);
  EXPECT_EQ(far.At(1), std::make_pair(1, 2));
  EXPECT_EQ(far.At(lines.find(kAwsKey)), std::make_pair(5, 2));
}

TEST(Redact, ShowsSixCharactersAndAtMostTwentyStars) {
  struct Case {
    std::string secret, shown;
  };
  const std::vector<Case> cases = {
      {"abc", "***"},
      {"abcdef", "******"},
      {"abcdefg", "abcdef*\u2026"},
      {std::string(40, 'k'), "kkkkkk" + std::string(20, '*') + "\u2026"},
      {"  abcdefgh \n", "abcdef**\u2026"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9**\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact(c.secret), c.shown) << c.secret;
}

const std::string kRule = "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
                          "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
                          "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
                          "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
                          "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
                          "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500";

TEST(RenderOutput, NoFindings) {
  EXPECT_EQ(renderOutput({}, 0, false),
            "sv scan\n" + kRule + "\n\n\u2713 No findings \u2014 0 file(s) scanned.\n");
  EXPECT_EQ(renderOutput({}, 3, true), "\x1b[1msv scan\x1b[0m\n" + kRule +
                                           "\n\n\x1b[32m\u2713 No findings \u2014 \x1b[0m3 file(s) scanned.\n");
}

std::vector<FileFinding> sampleFindings() {
  return {
      {"src/b.py", 3, 7, "SECRET", "github-pat", "ghp_abcdefghijklmnop", 1.0},
      {"a.env", 1, 1, "SECRET", "jwt-token", "eyJabc.def", 0.75},
      {"src/b.py", 1, 2, "SECRET", "stripe-publishable", "pk_test_1234", 0.6},
      {"a.env", 2, 5, "SECRET", "", "short", 0.9},
  };
}

TEST(RenderOutput, GroupsByFileInPathOrderKeepingRecordedOrder) {
  EXPECT_EQ(renderOutput(sampleFindings(), 7, false),
            "sv scan\n" + kRule + "\n\n"
            "a.env\n"
            "   MED  a.env:1:1  jwt-token eyJabc****\u2026\n"
            "  HIGH  a.env:2:5  SECRET *****\n"
            "\n"
            "src/b.py\n"
            "  HIGH  src/b.py:3:7  github-pat ghp_ab**************\u2026\n"
            "   LOW  src/b.py:1:2  stripe-publishable pk_tes******\u2026\n"
            "\n" +
                kRule + "\n"
                "4 finding(s) across 2 file(s)  (7 files scanned)\n");
}

TEST(RenderOutput, ColoursEachPartAndStripsBackToPlain) {
  std::vector<FileFinding> one = {{"a.env", 2, 5, "SECRET", "jwt-token", "eyJabc.def", 0.75}};
  std::string coloured = renderOutput(one, 1, true);
  EXPECT_NE(coloured.find("\x1b[1m\x1b[36ma.env\x1b[0m\x1b[0m\n"), std::string::npos);
  EXPECT_NE(coloured.find("  \x1b[33m MED\x1b[0m  \x1b[90ma.env\x1b[0m:2:5  \x1b[1mjwt-token\x1b[0m "
                          "\x1b[90meyJabc****\u2026\x1b[0m\n"),
            std::string::npos);
  EXPECT_NE(coloured.find("\x1b[31m1 finding(s)\x1b[0m across 1 file(s)  \x1b[90m(1 files scanned)\x1b[0m\n"),
            std::string::npos);
  EXPECT_EQ(stripANSI(coloured), renderOutput(one, 1, false));
  // HIGH is red for both 1.0 and exactly 0.9.
  one[0].confidence = 0.9;
  EXPECT_NE(renderOutput(one, 1, true).find("\x1b[31mHIGH\x1b[0m"), std::string::npos);
}

TEST(RenderOutput, ControlCharactersFromTheTreeAreShownEscaped) {
  std::vector<FileFinding> one = {{"evil\x1b]0;x\x07\nname", 1, 1, "SECRET", "r", "ab\ncdefgh", 1.0}};
  std::string out = renderOutput(one, 1, false);
  EXPECT_NE(out.find("evil\\x1b]0;x\\x07\\nname\n"), std::string::npos);
  EXPECT_NE(out.find(" r ab\\ncde***\u2026\n"), std::string::npos);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);

  // C1 controls and bytes that are not UTF-8; other characters stay.
  one[0].file = "caf\xc3\xa9 \xc2\x9b" "31m \xff.txt";
  out = renderOutput(one, 1, false);
  EXPECT_NE(out.find("caf\xc3\xa9 \\u009b31m \\xff.txt\n"), std::string::npos) << out;
}

TEST(StripANSI, RemovesSequencesUpToTheirM) {
  EXPECT_EQ(stripANSI("a\x1b[1mb\x1b[0mc"), "abc");
  EXPECT_EQ(stripANSI("a\x1b[31;1mb"), "ab");
  EXPECT_EQ(stripANSI("keep\x1bX and \x1b"), "keep\x1bX and \x1b");
  EXPECT_EQ(stripANSI("cut\x1b[31 never ends"), "cut");
}

// A temporary tree, removed afterwards; the test runs inside it.
class ScanTree : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("sv-scan-" + std::to_string(::getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }
  static void write(const std::string& path, const std::string& data) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(path, std::ios::binary) << data;
  }
  static ScanState scan(const std::vector<std::string>& roots) {
    detector::Scanner scanner = detector::NewScanner({});
    ScanState state;
    for (const std::string& r : roots) scanPath(scanner, r, state);
    return state;
  }
  static std::vector<std::string> files(const ScanState& s) {
    std::vector<std::string> out;
    for (const FileFinding& f : s.findings) out.push_back(f.file);
    return out;
  }

  fs::path root_, old_cwd_;
};

TEST_F(ScanTree, WalksInNameOrderSkippingDotDirectories) {
  write("b/z.txt", "k=" + kAwsKey + "\n");
  write("b/a.txt", kAwsKey);
  write("a.txt", "nothing here\n");
  write(".env", "AWS=" + kAwsKey);
  write(".git/config", kAwsKey);
  write(".idea/x/y.txt", kAwsKey);
  write("b/.hidden/c.txt", kAwsKey);
  ScanState s = scan({"."});
  EXPECT_EQ(files(s), (std::vector<std::string>{".env", "b/a.txt", "b/z.txt"}));
  EXPECT_EQ(s.files_scanned, 4);
  EXPECT_EQ(s.findings[2].line, 1);
  EXPECT_EQ(s.findings[2].col, 3);
  EXPECT_EQ(s.findings[2].rule_id, "aws-access-key");
  EXPECT_EQ(s.findings[2].text, kAwsKey);

  // Paths below other roots are joined and cleaned; a file root stays as typed.
  EXPECT_EQ(files(scan({"./b/"})), (std::vector<std::string>{"b/a.txt", "b/z.txt"}));
  EXPECT_EQ(files(scan({"b//z.txt"})), (std::vector<std::string>{"b//z.txt"}));
  EXPECT_EQ(files(scan({root_.string() + "/b/.."})).size(), 0u);  // a root named ".." is a dot-directory
  EXPECT_EQ(scan({".git"}).files_scanned, 0);
  EXPECT_EQ(files(scan({".git/config"})), (std::vector<std::string>{".git/config"}));
}

TEST_F(ScanTree, TheSameFileTwiceCountsTwice) {
  write("k.txt", kAwsKey);
  ScanState s = scan({"k.txt", "k.txt"});
  EXPECT_EQ(s.files_scanned, 2);
  EXPECT_EQ(files(s), (std::vector<std::string>{"k.txt", "k.txt"}));
}

TEST_F(ScanTree, ThreadsLeaveTheSameStateAsOne) {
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

  detector::Scanner scanner = detector::NewScanner({});
  const std::vector<std::string> roots = {"t", "u.txt", "missing", "t/d1"};
  ScanState one = scan(roots);
  ASSERT_GT(one.findings.size(), 80u);
  for (unsigned workers : {2u, 3u, 8u}) {
    ScanState many;
    scanPaths(scanner, roots, many, workers);
    EXPECT_EQ(many.files_scanned, one.files_scanned) << workers;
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
  write("limit.txt", kAwsKey + std::string(kMaxScanFileBytes - kAwsKey.size(), '\n'));
  write("over.txt", kAwsKey + std::string(kMaxScanFileBytes + 1 - kAwsKey.size(), '\n'));
  write("real/k.txt", kAwsKey);
  fs::create_directory_symlink("real", "dirlink");
  fs::create_symlink("loop", "loop");
  fs::create_symlink("missing", "dangling");
  fs::create_symlink("real/k.txt", "filelink");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);  // opening it for reading would wait forever
  ScanState s = scan({".", "does-not-exist"});
  // empty.txt, filelink (read through), limit.txt, real/k.txt
  EXPECT_EQ(s.files_scanned, 4);
  EXPECT_EQ(files(s), (std::vector<std::string>{"filelink", "limit.txt", "real/k.txt"}));
}

TEST_F(ScanTree, NoscanLinesAreBlankedAndLaterLinesKeepTheirNumbers) {
  write("c.py", "a = 1\nkey = '" + kAwsKey + "'  # noscan\nb = '" + kAwsKey + "'\n");
  ScanState s = scan({"c.py"});
  ASSERT_EQ(s.findings.size(), 1u);
  EXPECT_EQ(s.findings[0].line, 3);
  EXPECT_EQ(s.findings[0].col, 6);
}

// The command through a small root, as the real one registers it.
int runScan(const std::vector<std::string>& args) {
  Command root("sv", "test root");
  root.AddCommand(newScanCmd());
  std::vector<std::string> argv = {"scan"};
  argv.insert(argv.end(), args.begin(), args.end());
  return root.Execute(argv);
}

TEST_F(ScanTree, CommandWithoutFindingsPrintsPlainReportAndSucceeds) {
  write("ok.txt", "hello\n");
  testing::internal::CaptureStdout();
  int status = runScan({});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "sv scan\n" + kRule + "\n\n\u2713 No findings \u2014 1 file(s) scanned.\n");
}

TEST_F(ScanTree, CommandWithFindingsWritesTheReportAndExitsOne) {
  write("tree/k.txt", kAwsKey);
  write("old-report.txt", "earlier content that is longer than nothing\n");
  ASSERT_EQ(::chmod("old-report.txt", 0644), 0);
  EXPECT_EXIT(runScan({"--report", "new-report.txt", "tree"}), testing::ExitedWithCode(1),
              "^Report saved to new-report.txt\n$");
  EXPECT_EXIT(runScan({"tree", "--report", "old-report.txt"}), testing::ExitedWithCode(1),
              "Report saved to old-report.txt");
  std::ifstream in("new-report.txt");
  std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(report, "sv scan\n" + kRule + "\n\ntree/k.txt\n"
                    "  HIGH  tree/k.txt:1:1  aws-access-key AKIAIO**************\u2026\n\n" +
                        kRule + "\n1 finding(s) across 1 file(s)  (1 files scanned)\n");
  EXPECT_EQ(fs::status("new-report.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream old("old-report.txt");
  std::string replaced((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  EXPECT_EQ(replaced, report);
  EXPECT_EQ(fs::status("old-report.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST_F(ScanTree, ReportThatCannotBeWrittenFailsWithoutOutput) {
  write("k.txt", kAwsKey);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = runScan({"--report", "no/such/dir/r.txt", "k.txt"});
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err.rfind("Error: writing report: open no/such/dir/r.txt: No such file or directory\n", 0), 0u)
      << err;
}

}  // namespace
}  // namespace sv::cmd
