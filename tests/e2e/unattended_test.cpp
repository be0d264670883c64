// sv without anyone at a terminal: values and files piped in, the master
// password from a file or a command, and what a program run by sv may see.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPassword = "correct horse";

// Piped standard input and no controlling terminal: a CI job.
Options piped(std::string input, std::map<std::string, std::string> env = {}) {
  Options o;
  o.stdin_data = std::move(input);
  o.env = std::move(env);
  return o;
}

// Piped standard input, the terminal still there for the password.
Options pipedAtTerminal(std::string input) {
  Options o = piped(std::move(input));
  o.tty_controls = true;
  return o;
}

std::string valueOf(const Sandbox& box, const std::string& key) {
  auto r = RunSv(box, {"-p", "app", "get", key}, {{"Master password: ", kPassword}});
  EXPECT_EQ(r.status, 0) << r.screen;
  return r.out;
}

// A password file of the given mode in the sandbox, its path returned.
std::string passwordFile(const Sandbox& box, const std::string& name, const std::string& content,
                         unsigned mode = 0600) {
  box.WriteFile(name, content);
  std::filesystem::permissions(box.Path(name), static_cast<std::filesystem::perms>(mode));
  return box.Path(name);
}

TEST(Unattended, SetFromStdinTakesTheWholeInputLessOneLineFeed) {
  Sandbox box;
  CreateVault(box, kPassword, "app", "OLD", "x");
  struct Case {
    std::string input, stored;
  } cases[] = {
      {"line one\nline two\n", "line one\nline two"},
      {"kept blank line\n\n", "kept blank line\n"},
      {"no line feed", "no line feed"},
      {"", ""},
  };
  for (const auto& c : cases) {
    Process p(box, {"-p", "app", "set", "K", "--stdin"}, pipedAtTerminal(c.input));
    // The value came from the pipe; the password is typed on the terminal.
    ASSERT_TRUE(p.Expect("Master password: "));
    p.Send(kPassword);
    ASSERT_EQ(p.Wait(), 0) << p.Screen();
    EXPECT_THAT(p.Stderr(), HasSubstr("Set K in project \"app\"\n"));
    EXPECT_EQ(valueOf(box, "K"), c.stored) << "input: " << c.input;
  }
}

TEST(Unattended, SetFromStdinRefusesWhatItCannotTake) {
  Sandbox box;
  CreateVault(box, kPassword, "app", "K", "before");
  const std::string vault = box.ReadFile(box.VaultPath());
  struct Case {
    std::vector<std::string> args;
    std::string input, error;
  } cases[] = {
      {{"-p", "app", "set", "K", "v", "--stdin"}, "x",
       "Error: --stdin takes the value from standard input, not as an argument\n"},
      {{"-p", "app", "set", "K", "--stdin"}, std::string((1 << 20) + 1, 'a'),
       "Error: invalid value: larger than 1048576 bytes (1 MiB)\n"},
      // No terminal and no password source: refused, not a prompt read from the pipe.
      {{"-p", "app", "set", "K", "--stdin"}, "new\n",
       "Error: no terminal for the master password (use --password-file)\n"},
  };
  for (const auto& c : cases) {
    auto r = RunSv(box, c.args, {}, piped(c.input));
    EXPECT_EQ(r.status, 1) << r.screen;
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_THAT(r.err, HasSubstr("Usage:"));
  }
  EXPECT_EQ(box.ReadFile(box.VaultPath()), vault);
  // Exactly 1 MiB and its line feed fit.
  Process p(box, {"-p", "app", "set", "BIG", "--stdin"}, pipedAtTerminal(std::string(1 << 20, 'b') + "\n"));
  ASSERT_TRUE(p.Expect("Master password: "));
  p.Send(kPassword);
  EXPECT_EQ(p.Wait(), 0) << p.Screen();
  EXPECT_EQ(valueOf(box, "BIG").size(), size_t{1} << 20);
}

TEST(Unattended, ImportAndScanReadStandardInput) {
  Sandbox box;
  CreateVault(box, kPassword, "app", "OLD", "x");
  std::string file = passwordFile(box, "pw", std::string(kPassword) + "\n");

  auto imported = RunSv(box, {"-p", "app", "--password-file", file, "import", "-"}, {},
                        piped("A=1\nexport B=\"two words\"\n"));
  ASSERT_EQ(imported.status, 0) << imported.screen;
  EXPECT_THAT(imported.err, HasSubstr("Imported 2 secret(s) into project \"app\"\n"));
  EXPECT_EQ(valueOf(box, "B"), "two words");

  auto scanned = RunSv(box, {"scan", "-"}, {}, piped("x = 1\naws_key = \"AKIAIOSFODNN7EXAMPLF\"\n"));
  EXPECT_EQ(scanned.status, 1) << scanned.screen;
  EXPECT_THAT(scanned.out, HasSubstr("-:2:12  aws-access-key AKIAIO"));
  EXPECT_THAT(scanned.out, Not(HasSubstr("AKIAIOSFODNN7EXAMPLF")));
  auto clean = RunSv(box, {"scan", "-"}, {}, piped("nothing here\n"));
  EXPECT_EQ(clean.status, 0) << clean.screen;

  // Stored values are looked for too; the password comes from the terminal.
  Process values(box, {"-p", "app", "scan", "--values", "-"}, pipedAtTerminal("uses two words here\n"));
  ASSERT_TRUE(values.Expect("Master password: "));
  values.Send(kPassword);
  EXPECT_EQ(values.Wait(), 1) << values.Screen();
  EXPECT_THAT(values.Stdout(), HasSubstr("-:1:6  stored-value:B ********\n"));

  auto mixed = RunSv(box, {"scan", "-", "."}, {}, piped(""));
  EXPECT_EQ(mixed.status, 1);
  EXPECT_THAT(mixed.err, HasSubstr("Error: \"-\" (standard input) is scanned alone, without other paths\n"));
}

TEST(Unattended, PasswordFileIsTakenOnlyWhenPrivate) {
  Sandbox box;
  CreateVault(box, kPassword, "app", "K", "v");
  box.MakeDir("a-dir");
  ASSERT_EQ(::mkfifo(box.Path("fifo").c_str(), 0600), 0);
  struct Case {
    std::string name, path, error;  // empty error: accepted
  } cases[] = {
      {"0600, trailing blanks and CR", passwordFile(box, "good", std::string(kPassword) + " \r\nignored\n"), ""},
      {"0400", passwordFile(box, "ro", kPassword, 0400), ""},
      {"0644", passwordFile(box, "open", kPassword, 0644), "lets others read or write it"},
      {"0620", passwordFile(box, "group-write", kPassword, 0620), "mode 0620 lets others read or write it"},
      {"missing", box.Path("missing"), "password file " + box.Path("missing") + ": No such file or directory"},
      {"empty", passwordFile(box, "empty", ""), "password file " + box.Path("empty") + ": the first line is empty"},
      {"blank first line", passwordFile(box, "blank", "\nsecond\n"), "the first line is empty"},
      {"a FIFO", box.Path("fifo"), "password file " + box.Path("fifo") + ": not a regular file"},
      {"a directory", box.Path("a-dir"), "not a regular file"},
      {"over 4 KiB", passwordFile(box, "big", std::string(4097, 'p')), "larger than 4096 bytes"},
  };
  for (const auto& c : cases) {
    for (bool by_variable : {false, true}) {
      std::vector<std::string> args = {"-p", "app", "get", "K"};
      Options o = piped("");
      if (by_variable) o.env["SV_PASSWORD_FILE"] = c.path;
      else args.insert(args.begin(), {"--password-file", c.path});
      auto r = RunSv(box, args, {}, o);
      if (c.error.empty()) {
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.screen;
        EXPECT_EQ(r.out, "v") << c.name;
        EXPECT_THAT(r.screen, Not(HasSubstr("Master password"))) << c.name;
      } else {
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_THAT(r.err, HasSubstr(c.error)) << c.name << "\n" << r.err;
      }
    }
  }
  // The password is never shown, even when it is wrong.
  auto wrong = RunSv(box, {"-p", "app", "--password-file", passwordFile(box, "wrong", "hunter2"), "get", "K"}, {},
                     piped(""));
  EXPECT_EQ(wrong.status, 1);
  EXPECT_THAT(wrong.screen, Not(HasSubstr("hunter2")));
}

TEST(Unattended, PasswordCommandAndPrecedence) {
  Sandbox box;
  CreateVault(box, kPassword, "app", "K", "v");
  box.WriteFile("helper.sh", "#!/bin/sh\nprintf '%s\\n' \"$1 $2\"\nprintf 'second line\\n'\n");
  std::filesystem::permissions(box.Path("helper.sh"), std::filesystem::perms::owner_all);
  const std::string helper = box.Path("helper.sh");
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string error;  // empty: the value is printed
  } cases[] = {
      // Split on blanks, no shell: the words reach the program as they are.
      {"works", {{"SV_PASSWORD_COMMAND", helper + "  correct\thorse"}}, ""},
      {"no shell", {{"SV_PASSWORD_COMMAND", "echo correct horse | cat"}}, "invalid password or corrupted file"},
      {"fails with status", {{"SV_PASSWORD_COMMAND", "false"}}, "password command failed: exit status 1"},
      {"prints nothing", {{"SV_PASSWORD_COMMAND", "true"}}, "password command printed no password"},
      {"not found", {{"SV_PASSWORD_COMMAND", "no-such-helper x"}}, "password command: command not found: no-such-helper"},
      {"file first", {{"SV_PASSWORD_FILE", passwordFile(box, "pw", kPassword)}, {"SV_PASSWORD_COMMAND", "false"}}, ""},
      {"empty variables are not given", {{"SV_PASSWORD_FILE", ""}, {"SV_PASSWORD_COMMAND", helper + " correct horse"}}, ""},
  };
  for (const auto& c : cases) {
    auto r = RunSv(box, {"-p", "app", "get", "K"}, {}, piped("", c.env));
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 0) << c.name << "\n" << r.screen;
      EXPECT_EQ(r.out, "v") << c.name;
    } else {
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_THAT(r.err, HasSubstr(c.error)) << c.name << "\n" << r.err;
    }
  }
  // --password-file comes before both variables.
  Options o = piped("", {{"SV_PASSWORD_FILE", box.Path("missing")}, {"SV_PASSWORD_COMMAND", "false"}});
  auto first = RunSv(box, {"-p", "app", "--password-file", box.Path("pw"), "get", "K"}, {}, o);
  EXPECT_EQ(first.status, 0) << first.screen;
  EXPECT_EQ(first.out, "v");
}

TEST(Unattended, NoVaultIsCreatedWithoutAPrompt) {
  Sandbox box;
  std::string file = passwordFile(box, "pw", kPassword);
  for (auto args : std::vector<std::vector<std::string>>{{"--password-file", file, "set", "K", "v"},
                                                         {"--password-file", file, "run", "--keychain", "--", "true"}}) {
    auto r = RunSv(box, args, {}, piped(""));
    EXPECT_EQ(r.status, 1) << r.screen;
    EXPECT_THAT(r.err, HasSubstr("Error: no vault at " + box.VaultPath() +
                                 " (create it with a terminal: sv set KEY)\n"));
    EXPECT_FALSE(box.Exists(box.VaultPath()));
  }
}

TEST(Unattended, RunHidesThePasswordSourcesFromItsProgram) {
  Sandbox box;
  CreateVault(box, kPassword, "app", "API_KEY", "k-123");
  std::string file = passwordFile(box, "pw", kPassword);
  for (bool masked : {false, true}) {
    std::vector<std::string> args = {"-p", "app", "run", "--", "env"};
    if (masked) args.insert(args.begin() + 3, "--mask");
    auto r = RunSv(box, args, {}, piped("", {{"SV_PASSWORD_FILE", file}, {"SV_PASSWORD_COMMAND", "false"}}));
    ASSERT_EQ(r.status, 0) << r.screen;
    EXPECT_THAT(r.out, HasSubstr("API_KEY="));
    EXPECT_THAT(r.out, Not(HasSubstr("SV_PASSWORD_FILE")));
    EXPECT_THAT(r.out, Not(HasSubstr("SV_PASSWORD_COMMAND")));
  }
}

}  // namespace
}  // namespace sv::e2e
