// load and dump end to end: their output read back by real shells, masking
// on a terminal, and .env files written whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/harness.hpp"
#include "platform/process.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::pair<std::string, std::string> kAsk = {"Master password: ", "hunter2"};

// Values that break naive quoting, in key order.
const std::vector<std::pair<std::string, std::string>> kSecrets = {
    {"A_QUOTES", "it's \"q\" ''"},
    {"B_BACKSLASH", "\\ C:\\dir \\\\ \\' end\\"},
    {"C_LINES", "one\ntwo\n"},
    {"D_SHELL", "$HOME ${X} $(id) `id` !x #c"},
    {"E_EMPTY", ""},
};

class Inject : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateVault(box, "hunter2", "app", kSecrets[0].first, kSecrets[0].second);
    for (size_t i = 1; i < kSecrets.size(); ++i) {
      auto r = RunSv(box, {"-p", "app", "set", kSecrets[i].first, kSecrets[i].second}, {kAsk});
      ASSERT_EQ(r.status, 0) << r.screen;
    }
  }

  // What a shell sees in each variable after reading file with script.
  std::vector<std::string> ReadBack(const std::string& shell, const std::vector<std::string>& argv) {
    auto result = platform::RunCaptured(shell, argv,
                                        {std::nullopt, platform::Output::Capture, platform::Output::Capture,
                                         std::vector<std::string>{"HOME=" + box.Home(), "PATH=/usr/bin:/bin",
                                                                  "LANG=C.UTF-8"}});
    EXPECT_TRUE(result) << result.error().Text();
    if (!result) return {};
    EXPECT_EQ(result->exit_code, 0) << result->err;
    std::vector<std::string> values;
    std::string& out = result->out;
    for (size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1) {
      values.push_back(out.substr(start, end - start));
    }
    return values;
  }

  std::vector<std::string> Expected() const {
    std::vector<std::string> values;
    for (const auto& [k, v] : kSecrets) values.push_back(v);
    return values;
  }

  Sandbox box;
};

TEST_F(Inject, LoadOutputSurvivesEvalByDashAndBash) {
  auto load = RunSv(box, {"-p", "app", "load"}, {kAsk});
  ASSERT_EQ(load.status, 0) << load.screen;
  EXPECT_EQ(load.out.substr(0, load.out.find('\n') + 1), "export A_QUOTES='it'\\''s \"q\" '\\'''\\'''\n");
  box.WriteFile("env.sh", load.out);
  std::string print = "printf '%s\\0'";
  for (const auto& [k, v] : kSecrets) print += " \"$" + k + "\"";
  for (std::string shell : {"/bin/sh", "/bin/bash"}) {
    auto values = ReadBack(shell, {shell, "-c", "eval \"$(cat \"$1\")\" && " + print, "sh", box.Path("env.sh")});
    EXPECT_EQ(values, Expected()) << shell;
  }
}

TEST_F(Inject, LoadFishOutputSurvivesSourceByFish) {
  auto fish = platform::LookPath("fish");
  if (!fish) GTEST_SKIP() << "fish is not installed";
  ASSERT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);
  auto load = RunSv(box, {"-p", "app", "load", "--shell", "FISH"});  // from the session
  ASSERT_EQ(load.status, 0) << load.screen;
  EXPECT_EQ(load.err, "");
  EXPECT_THAT(load.out, HasSubstr("\nset -x B_BACKSLASH '\\\\ C:\\\\dir \\\\\\\\ \\\\\\' end\\\\';\n"));
  box.WriteFile("env.fish", load.out);
  std::string print = "printf '%s\\0'";
  for (const auto& [k, v] : kSecrets) print += " $" + k;
  auto values = ReadBack(*fish, {"fish", "--no-config", "-c", "source $argv[1]; and " + print,
                                 box.Path("env.fish")});
  EXPECT_EQ(values, Expected());
}

TEST_F(Inject, LoadMasksOnATerminalUnlessRevealed) {
  ASSERT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);
  const std::string mask = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
                           "\xE2\x80\xA2\xE2\x80\xA2";
  Options tty;
  tty.stdout_tty = true;
  for (std::string shell : {"sh", "fish"}) {
    Process masked(box, {"-p", "app", "load", "--shell", shell}, tty);
    ASSERT_EQ(masked.Wait(), 0) << masked.Screen();
    std::string lines;
    for (const auto& [k, v] : kSecrets) {
      lines += (shell == "fish" ? "set -x " + k + " " : "export " + k + "=") + mask + "\r\n";
    }
    EXPECT_EQ(masked.Terminal(), lines) << shell;
    EXPECT_EQ(masked.Stderr(), "Project: app  (5 secret(s))\n\n" +
                                   std::string(shell == "fish"
                                                   ? "\nRun:  sv load --shell fish | source  to load into your shell.\n"
                                                   : "\nRun:  eval \"$(sv load)\"  to load into your shell.\n"))
        << shell;
  }
  Process revealed(box, {"-p", "app", "load", "--reveal"}, tty);
  ASSERT_EQ(revealed.Wait(), 0) << revealed.Screen();
  EXPECT_THAT(revealed.Terminal(), HasSubstr("\r\nexport E_EMPTY=''\r\n"));
  EXPECT_EQ(revealed.Stderr(), "");

  // A pipe gets the values even without --reveal.
  auto piped = RunSv(box, {"-p", "app", "load"});
  EXPECT_THAT(piped.out, HasSubstr("export E_EMPTY=''\n"));
  EXPECT_THAT(piped.out, Not(HasSubstr(mask)));
}

const char* kDotEnv =
    "A_QUOTES=\"it's \\\"q\\\" ''\"\n"
    "B_BACKSLASH=\"\\\\ C:\\\\dir \\\\\\\\ \\\\' end\\\\\"\n"
    "C_LINES=\"one\ntwo\n\"\n"
    "D_SHELL=\"$HOME ${X} $(id) `id` !x #c\"\n"
    "E_EMPTY=\"\"\n";

TEST_F(Inject, DumpAsksForThePasswordEvenWithASession) {
  ASSERT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);
  auto dump = RunSv(box, {"-p", "app", "dump"}, {kAsk});
  ASSERT_EQ(dump.status, 0) << dump.screen;
  EXPECT_EQ(dump.out, kDotEnv);
  EXPECT_EQ(dump.err, "Master password: \n");
}

TEST_F(Inject, DumpToAFileReplacesItWholeWithOwnerOnlyAccess) {
  box.WriteFile("out.env", std::string(10000, 'x'));
  ASSERT_EQ(::chmod(box.Path("out.env").c_str(), 0644), 0);
  auto dump = RunSv(box, {"-p", "app", "dump", "out.env"}, {kAsk});
  ASSERT_EQ(dump.status, 0) << dump.screen;
  EXPECT_EQ(dump.out, "");
  EXPECT_EQ(dump.err, "Master password: \nSecrets dumped to out.env\n");
  EXPECT_EQ(box.ReadFile("out.env"), kDotEnv);
  struct stat st {};
  ASSERT_EQ(::stat(box.Path("out.env").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_FALSE(box.Exists("out.env.tmp"));

  auto unwritable = RunSv(box, {"-p", "app", "dump", "missing/out.env"}, {kAsk});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_THAT(unwritable.err, HasSubstr("Error: opening output file: open missing/out.env: "
                                        "No such file or directory\n"));
  EXPECT_THAT(unwritable.err, Not(HasSubstr("Secrets dumped")));

  // The vault file itself, under any of its names, is never replaced by
  // one project's secrets in clear.
  const std::string vault_bytes = box.ReadFile(box.VaultPath());
  ASSERT_EQ(::link(box.VaultPath().c_str(), box.Path("hard.json").c_str()), 0);
  for (const std::string& target : {box.VaultPath(), box.Home() + "/.sorvane/../.sorvane/vault.json",
                                    box.Path("hard.json")}) {
    auto over_vault = RunSv(box, {"-p", "app", "dump", target}, {kAsk});
    EXPECT_EQ(over_vault.status, 1) << target;
    EXPECT_THAT(over_vault.err, HasSubstr("Error: opening output file: " + target + " is the vault file\n"));
    EXPECT_EQ(box.ReadFile(box.VaultPath()), vault_bytes) << target;
  }
  // A link to the vault is replaced by the file, the vault left alone.
  ASSERT_EQ(::symlink(box.VaultPath().c_str(), box.Path("link.json").c_str()), 0);
  auto over_link = RunSv(box, {"-p", "app", "dump", "link.json"}, {kAsk});
  EXPECT_EQ(over_link.status, 0) << over_link.screen;
  EXPECT_EQ(box.ReadFile("link.json"), kDotEnv);
  EXPECT_EQ(box.ReadFile(box.VaultPath()), vault_bytes);
  // Unless the vault is used through that link: it stays the vault's way in.
  ASSERT_EQ(::symlink(box.VaultPath().c_str(), box.Path("vault-link.json").c_str()), 0);
  auto over_own_link = RunSv(box, {"--vault", "vault-link.json", "-p", "app", "dump", "vault-link.json"}, {kAsk});
  EXPECT_EQ(over_own_link.status, 1) << over_own_link.screen;
  EXPECT_THAT(over_own_link.err, HasSubstr("Error: opening output file: vault-link.json is the vault file\n"));
  struct stat link_st {};
  ASSERT_EQ(::lstat(box.Path("vault-link.json").c_str(), &link_st), 0);
  EXPECT_TRUE(S_ISLNK(link_st.st_mode));
}

// A value or .env text that never reached its file (a full disk, a closed
// descriptor) is a failure, never a silent success with a short file.
TEST_F(Inject, OutputThatCannotBeWrittenFailsTheCommand) {
  ASSERT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);
  const struct {
    std::string redirect, reason;
  } targets[] = {{">/dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
  const std::vector<std::vector<std::string>> commands = {
      {"get", "A_QUOTES"}, {"list"}, {"load"}, {"dump"}, {"--version"}};
  for (const auto& target : targets) {
    for (const auto& command : commands) {
      std::string line = "exec \"$0\" -p app";
      for (const auto& word : command) line += " " + word;
      Options opts;
      opts.program = "/bin/sh";
      auto r = RunSv(box, {"-c", line + " " + target.redirect, SV_BINARY},
                     command[0] == "dump" ? std::vector{kAsk} : std::vector<std::pair<std::string, std::string>>{},
                     opts);
      EXPECT_EQ(r.status, 1) << line << target.redirect << "\n" << r.screen;
      EXPECT_THAT(r.err, HasSubstr("Error: write standard output: " + target.reason + "\n"))
          << line << target.redirect;
    }
  }
  // Written whole, the same commands still succeed.
  auto fine = RunSv(box, {"-p", "app", "get", "A_QUOTES"});
  EXPECT_EQ(fine.status, 0) << fine.screen;
  EXPECT_EQ(fine.out, kSecrets[0].second);
}

TEST_F(Inject, EmptyProjectPrintsOnlyTheNoSecretsLine) {
  auto dump = RunSv(box, {"-p", "nothing", "dump", "out.env"}, {kAsk});
  EXPECT_EQ(dump.status, 0) << dump.screen;
  EXPECT_EQ(dump.err, "Master password: \nNo secrets in project \"nothing\"\n");
  EXPECT_FALSE(box.Exists("out.env"));
  auto load = RunSv(box, {"-p", "nothing", "load"}, {kAsk});
  EXPECT_EQ(load.status, 0) << load.screen;
  EXPECT_EQ(load.out, "");
  EXPECT_EQ(load.err, "Master password: \nNo secrets in project \"nothing\"\n");
}

TEST(DumpAndImport, PlainValuesRoundTripThroughADotEnvFile) {
  // The import reader takes no escapes, so values holding quotes or
  // backslashes do not come back; everything else does.
  Sandbox box;
  const std::pair<std::string, std::string> ask = {"Master password: ", "pw"};
  CreateVault(box, "pw", "app", "URL", "postgres://u:p@h/db?x=1#frag");
  for (auto [k, v] : {std::pair{"SPACED", "two words\there"}, std::pair{"DOLLAR", "$HOME ${X}"},
                      std::pair{"EMPTY", ""}, std::pair{"EQ", "a=b // c"}}) {
    ASSERT_EQ(RunSv(box, {"-p", "app", "set", k, v}, {ask}).status, 0);
  }
  ASSERT_EQ(RunSv(box, {"-p", "app", "dump", "app.env"}, {ask}).status, 0);
  auto imported = RunSv(box, {"-p", "copy", "import", "app.env"}, {ask});
  ASSERT_EQ(imported.status, 0) << imported.screen;
  EXPECT_EQ(RunSv(box, {"-p", "copy", "dump"}, {ask}).out, RunSv(box, {"-p", "app", "dump"}, {ask}).out);
}

}  // namespace
}  // namespace sv::e2e
