// The command root as users meet it: help, version, errors and exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(Root, VersionAndHelp) {
  Sandbox box;
  for (const char* flag : {"--version", "-v"}) {
    auto r = RunSv(box, {flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "sv version v1.0.10\n");
  }
  auto bare = RunSv(box, {});
  EXPECT_EQ(bare.status, 0);
  EXPECT_THAT(bare.out, StartsWith("sv stores secrets encrypted outside your project directory,\n"
                                   "keeping them away from AI coding agents, git repos, and logs.\n"));
  for (const char* cmd : {"backup", "close", "delete", "get", "info", "init", "keychain", "list", "open",
                          "passwd", "restore", "session", "set", "completion", "help"}) {
    EXPECT_THAT(bare.out, HasSubstr("\n  " + std::string(cmd) + " ")) << cmd;
  }
  EXPECT_THAT(bare.out, HasSubstr("-p, --project string"));
  EXPECT_THAT(bare.out, HasSubstr("project name (overrides .sorvane file)"));
  EXPECT_THAT(bare.out, HasSubstr("--vault string"));

  // --help, -h and the help command agree for a leaf command.
  auto long_help = RunSv(box, {"set", "--help"});
  auto short_help = RunSv(box, {"set", "-h"});
  auto help_cmd = RunSv(box, {"help", "set"});
  EXPECT_EQ(long_help.status, 0);
  EXPECT_EQ(long_help.out, short_help.out);
  EXPECT_EQ(long_help.out, help_cmd.out);
  EXPECT_THAT(long_help.out, HasSubstr("sv set KEY [VALUE] [flags]"));
  EXPECT_THAT(long_help.out, HasSubstr("  sv set DB_PASSWORD mysecret --project payment-service"));
  EXPECT_THAT(RunSv(box, {"open", "--help"}).out, HasSubstr("--ttl string   session duration (e.g. 8h, 4h30m, 1h) (default \"8h\")"));
  EXPECT_THAT(RunSv(box, {"list", "--help"}).out, HasSubstr("projects"));
}

TEST(Root, ArgumentErrorsPrintTheMessageAndUsageOnStderr) {
  Sandbox box;
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"get"}, "Error: accepts 1 arg(s), received 0\n"},
      {{"get", "A", "B"}, "Error: accepts 1 arg(s), received 2\n"},
      {{"set"}, "Error: accepts between 1 and 2 arg(s), received 0\n"},
      {{"set", "A", "B", "C"}, "Error: accepts between 1 and 2 arg(s), received 3\n"},
      {{"backup", "a", "b"}, "Error: accepts at most 1 arg(s), received 2\n"},
      {{"restore"}, "Error: accepts 1 arg(s), received 0\n"},
      {{"list", "extra"}, "Error: unknown command \"extra\" for \"sv list\"\n"},
      {{"close", "x"}, "Error: unknown command \"x\" for \"sv close\"\n"},
      {{"get", "--bogus", "K"}, "Error: unknown flag: --bogus\n"},
  };
  for (const auto& c : cases) {
    auto r = RunSv(box, c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_THAT(r.err, StartsWith(c.error + "Usage:\n"));
    EXPECT_EQ(r.out, "");
  }
}

TEST(Root, UnknownCommand) {
  Sandbox box;
  auto r = RunSv(box, {"frobnicate"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: unknown command \"frobnicate\" for \"sv\"\nRun 'sv --help' for usage.\n");
  EXPECT_EQ(r.out, "");
}

TEST(Root, CompletionScriptsCompleteCommandsAndOptions) {
  Sandbox box;
  auto bash = RunSv(box, {"completion", "bash"});
  ASSERT_EQ(bash.status, 0);
  box.WriteFile("sv.bash", bash.out);
  // Drive the completion function the way bash does at a Tab press.
  box.WriteFile("drive.sh",
                "source ./sv.bash\n"
                "complete_at() { COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]}-1));"
                " _sv_complete; echo \"${COMPREPLY[*]}\"; }\n"
                "complete_at sv li\n"
                "complete_at sv list --\n"
                "complete_at sv -p app list pr\n"
                "complete_at sv keychain ''\n");
  std::string out;
  FILE* f = ::popen(("cd " + box.Work() + " && bash drive.sh").c_str(), "r");
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  ::pclose(f);
  EXPECT_THAT(out, HasSubstr("list\n"));
  EXPECT_THAT(out, HasSubstr("--json --keychain"));
  EXPECT_THAT(out, HasSubstr("projects\n"));
  EXPECT_THAT(out, HasSubstr("check delete save"));

  for (const char* shell : {"zsh", "fish"}) {
    auto r = RunSv(box, {"completion", shell});
    EXPECT_EQ(r.status, 0) << shell;
    EXPECT_THAT(r.out, HasSubstr("keychain")) << shell;
  }
  EXPECT_EQ(RunSv(box, {"completion", "tcsh"}).status, 1);
}

TEST(Keychain, CommandsReportThatNoKeychainExists) {
  Sandbox box;
  auto check = RunSv(box, {"keychain", "check"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.err, "No sorvane password in Keychain.\n");
  EXPECT_EQ(check.out, "");

  auto del = RunSv(box, {"keychain", "delete"});
  EXPECT_EQ(del.status, 1);
  EXPECT_THAT(del.err, StartsWith("Error: could not delete keychain entry: keychain is only supported on macOS\n"));

  auto save = RunSv(box, {"keychain", "save"}, {{"Master password to save: ", "whatever"}});
  EXPECT_EQ(save.status, 1);
  EXPECT_THAT(save.err, StartsWith("Master password to save: \nError: keychain is only supported on macOS\n"));

  Options no_tty;
  no_tty.stdin_tty = false;
  auto piped = RunSv(box, {"keychain", "save"}, {}, no_tty);
  EXPECT_EQ(piped.status, 1);
  EXPECT_THAT(piped.err, StartsWith("Master password to save: \nError: "));
  EXPECT_THAT(piped.err, ::testing::Not(HasSubstr("macOS")));
}

}  // namespace
}  // namespace sv::e2e
