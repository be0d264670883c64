// The scan command: the report layout and colours, and the command's
// output, report file and exit status over small trees in a temporary
// working directory.
#include "cmd/cli/commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmd/cli/command.hpp"
#include "cmd/scan/report.hpp"
#include "support/work_dir.hpp"

namespace sv::cmd {
namespace {

namespace fs = std::filesystem;
using scan::FileFinding;

const std::string kAwsKey = "AKIAIOSFODNN7EXAMPLE";  // aws-access-key, 20 characters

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

class ScanCommand : public ::testing::Test {
 protected:
  static void write(const std::string& path, const std::string& data) {
    sv::testing::WorkDir::Write(path, data);
  }

  sv::testing::WorkDir dir_;
};

// The command through a small root, as the real one registers it.
int runScan(const std::vector<std::string>& args) {
  Command root("sv", "test root");
  const GlobalOptions globals;
  root.AddCommand(newScanCmd(globals, Scan));
  std::vector<std::string> argv = {"scan"};
  argv.insert(argv.end(), args.begin(), args.end());
  return root.Execute(argv);
}

TEST_F(ScanCommand, WithoutFindingsPrintsPlainReportAndSucceeds) {
  write("ok.txt", "hello\n");
  ::testing::internal::CaptureStdout();
  int status = runScan({});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "sv scan\n" + kRule + "\n\n\u2713 No findings \u2014 1 file(s) scanned.\n");
}

TEST_F(ScanCommand, WithFindingsWritesTheReportAndExitsOne) {
  write("tree/k.txt", kAwsKey);
  write("old-report.txt", "earlier content that is longer than nothing\n");
  ASSERT_EQ(::chmod("old-report.txt", 0644), 0);
  const std::string report = "sv scan\n" + kRule + "\n\ntree/k.txt\n"
                             "  HIGH  tree/k.txt:1:1  aws-access-key AKIAIO**************\u2026\n\n" +
                             kRule + "\n1 finding(s) across 1 file(s)  (1 files scanned)\n";
  struct Case {
    std::vector<std::string> args;
    std::string saved;
  } cases[] = {
      {{"--report", "new-report.txt", "tree"}, "Report saved to new-report.txt\n"},
      {{"tree", "--report", "old-report.txt"}, "Report saved to old-report.txt\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int status = runScan(c.args);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, report);
    EXPECT_EQ(err, c.saved);
  }
  std::ifstream in("new-report.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), report);
  EXPECT_EQ(fs::status("new-report.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream old("old-report.txt");
  std::string replaced((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  EXPECT_EQ(replaced, report);
  EXPECT_EQ(fs::status("old-report.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST_F(ScanCommand, ReportThatCannotBeWrittenFailsWithoutOutput) {
  write("k.txt", kAwsKey);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int status = runScan({"--report", "no/such/dir/r.txt", "k.txt"});
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err.rfind("Error: writing report: open no/such/dir/r.txt: No such file or directory\n", 0), 0u)
      << err;
}

}  // namespace
}  // namespace sv::cmd
