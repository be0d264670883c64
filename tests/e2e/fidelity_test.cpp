// What goes into sv comes back out unchanged: import reads what people and
// dump write, restores never lose their safety copies, load prints only
// lines shells accept, and the texts name the program users type.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <random>
#include <set>

#include "e2e/harness.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "vault/vault.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::pair<std::string, std::string> kAsk = {"Master password: ", "pw"};

// Opens the vault through the library with the password every test here uses, so checks compare
// what was stored rather than what a command prints; a failed open records a failure and returns
// an empty map.
vault::Secrets Stored(const Sandbox& box, const std::string& project) {
  auto v = vault::Vault::Open(box.VaultPath(), "pw");
  EXPECT_TRUE(v) << v.error().Text();
  return v ? (*v)->GetAll(project) : vault::Secrets{};
}

// Each LF becomes CR LF, so "a\nb" becomes "a\r\nb", as a file saved on Windows would read.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// A value spanning several lines, so a quoted import value must keep its inner newlines to match.
const std::string kPem =
    "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUQ2h1\nbmsgb2YgYSBjZXJ0aWZpY2F0ZQ==\n"
    "-----END CERTIFICATE-----";

TEST(Fidelity, ImportReadsQuotedValuesWholeAndNamesWhatItCannotRead) {
  struct Case {
    std::string name, text;
    vault::Secrets want;
    std::vector<std::string> messages;
    std::string summary;
  } cases[] = {
      {"pem", "CERT=\"" + kPem + "\"\nAFTER=1\n", {{"AFTER", "1"}, {"CERT", kPem}}, {},
       "Imported 2 secret(s) into project \"P\"\n"},
      {"escaped", "KEY=\"a\\\"b\"\nWIN=\"C:\\temp\\new\"\nBS=\"x\\\\y\"\n",
       {{"BS", "x\\y"}, {"KEY", "a\"b"}, {"WIN", "C:\\temp\\new"}}, {},
       "Imported 3 secret(s) into project \"P\"\n"},
      {"unclosed", "A=1\nB=\"never closed\nC=3\n", {{"A", "1"}, {"C", "3"}},
       {"Skipping key \"B\": line 2 opens a quote that is never closed\n"},
       "Imported 2 secret(s) into project \"P\" (1 skipped)\n"},
  };
  // Each case runs twice in a fresh sandbox, once per line-end style; the vault is created under
  // another project first, so import is asked one password and P starts empty.
  for (const auto& c : cases) {
    for (bool windows : {false, true}) {
      Sandbox box;
      CreateVault(box, "pw", "other", "X", "x");
      box.WriteFile("in.env", windows ? crlf(c.text) : c.text);
      auto r = RunSv(box, {"-p", "P", "import", "in.env"}, {kAsk});
      const std::string label = c.name + (windows ? " (CR LF)" : "");
      ASSERT_EQ(r.status, 0) << label << r.screen;
      for (const auto& m : c.messages) EXPECT_THAT(r.err, HasSubstr(m)) << label;
      EXPECT_THAT(r.err, HasSubstr(c.summary)) << label;
      EXPECT_EQ(Stored(box, "P"), c.want) << label;
    }
  }
}

// /dev/zero never ends, so the time bound shows import refuses by size instead of reading; it
// fails before creating any vault.
TEST(Fidelity, ImportRefusesAHugeInputAtOnce) {
  Sandbox box;
  const auto start = std::chrono::steady_clock::now();
  auto r = RunSv(box, {"-p", "P", "import", "/dev/zero"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, ::testing::StartsWith("Error: parsing file: /dev/zero is larger than 64 MiB\n"));
  EXPECT_FALSE(box.Exists(box.VaultPath()));
}

// Random values of the characters quoting and reading treat specially go
// out through dump and back in through import byte for byte.
TEST(Fidelity, DumpThenImportGivesBackEveryValue) {
  // Pieces include multi-byte UTF-8, shell expansion forms, quotes, escapes and comment markers,
  // each of which quoting or parsing could alter.
  const std::vector<std::string> pieces = {
      "a", "Z", "9", " ", "\t", "\n", "\r", "\"", "'", "\\", "$", "`", "!", "#", "=", "{", "[",
      "/", "//", "/*", "\xC3\xA9", "\xE2\x82\xAC", "\xC2\xA0", "${X}", "$(id)", "export "};
  // A fixed seed gives the same 300 values on every run, so a failure reproduces.
  std::mt19937 rng(22);
  vault::Secrets values;
  // i keeps counting past rejected values, so key numbers can have gaps; each value has 0 to 9
  // pieces, so empty values occur too.
  for (int i = 0; values.size() < 300; ++i) {
    std::string value;
    for (int n = static_cast<int>(rng() % 10); n > 0; --n) value += pieces[rng() % pieces.size()];
    if (value.find("\r\n") != std::string::npos) continue;  // the one pair that reads back as LF
    values["K" + std::to_string(i)] = value;
  }
  Sandbox box;
  {
    // Built and saved in-process, so the values reach dump without first passing through the
    // import parser under test.
    vault::Vault v;
    for (const auto& [k, value] : values) v.Set("src", k, value);
    ASSERT_TRUE(v.Save(box.VaultPath(), "pw"));
  }
  auto dump = RunSv(box, {"-p", "src", "dump", "out.env"}, {kAsk});
  ASSERT_EQ(dump.status, 0) << dump.screen;
  auto import = RunSv(box, {"-p", "dst", "import", "out.env"}, {kAsk});
  ASSERT_EQ(import.status, 0) << import.screen;
  EXPECT_THAT(import.err, HasSubstr("Imported 300 secret(s) into project \"dst\"\n"));
  EXPECT_EQ(Stored(box, "dst"), values);

  // And through get, as a program would read them.
  ASSERT_EQ(RunSv(box, {"-p", "dst", "open"}, {kAsk}).status, 0);
  // The open above created a session, so each get below runs without a password dialog.
  int checked = 0;
  for (const auto& [k, value] : values) {
    // Checks every 30th key in iteration order, positions 0, 30 up to 270, ten in all, to limit
    // the number of runs.
    if (checked++ % 30) continue;
    EXPECT_EQ(RunSv(box, {"-p", "dst", "get", k}).out, value) << k;
  }
}

// Each restore replaces the vault with a different small file; the backups must then hold one
// pre-restore copy of every vault that was replaced.
TEST(Fidelity, EveryRestoreKeepsItsOwnSafetyCopy) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "original");
  std::vector<std::string> saved = {box.ReadFile(box.VaultPath())};
  for (int i = 1; i <= 3; ++i) {
    box.WriteFile("b" + std::to_string(i) + ".json", "backup " + std::to_string(i) + "\n");
  }
  for (int i = 1; i <= 3; ++i) {
    auto r = RunSv(box, {"restore", "--yes", "b" + std::to_string(i) + ".json"});
    ASSERT_EQ(r.status, 0) << r.screen;
    saved.push_back(box.ReadFile(box.VaultPath()));
  }
  // Each restore saved the file it replaced, under a name of its own.
  const std::string dir = box.Home() + "/.sorvane/backups";
  auto names = platform::ListDir(dir);
  ASSERT_TRUE(names);
  std::multiset<std::string> copies;
  for (const auto& name : *names) {
    if (name.starts_with("vault-pre-restore-")) copies.insert(box.ReadFile(dir + "/" + name));
  }
  // saved holds the original plus three restored files; dropping the last, which is still the live
  // vault, leaves the three expected copies, and a multiset counts identical copies separately.
  EXPECT_EQ(copies, std::multiset<std::string>(saved.begin(), saved.end() - 1));
}

// Two backups run back to back, usually within the same second; both must succeed, report
// differently and leave two distinct files.
TEST(Fidelity, TwoBackupsInOneSecondAreBothKept) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  auto first = RunSv(box, {"backup"});
  auto second = RunSv(box, {"backup"});
  ASSERT_EQ(first.status, 0) << first.screen;
  ASSERT_EQ(second.status, 0) << second.screen;
  EXPECT_NE(first.err, second.err);
  auto names = platform::ListDir(box.Home() + "/.sorvane/backups");
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), 2u);
}

TEST(Fidelity, LoadSkipsNamesNoShellAccepts) {
  Sandbox box;
  // The value holds a single quote, so each shell must read load's quoting intact; the keys set
  // next are invalid names (hyphen, dot, leading digit).
  CreateVault(box, "pw", "app", "GOOD", "it's ok");
  for (const char* key : {"MY-KEY", "DB.HOST", "1ABC"}) {
    ASSERT_EQ(RunSv(box, {"-p", "app", "set", key, "v"}, {kAsk}).status, 0);
  }
  ASSERT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);
  struct Shell {
    std::string shell, program, script;
  } shells[] = {
      {"sh", "/bin/dash", "eval \"$(cat \"$1\")\" && printf '%s' \"$GOOD\""},
      {"bash", "/bin/bash", "eval \"$(cat \"$1\")\" && printf '%s' \"$GOOD\""},
      {"fish", "fish", "source $argv[1]; and printf '%s' $GOOD"},
  };
  for (const auto& s : shells) {
    auto program = platform::LookPath(s.program);
    if (!program) continue;  // fish may be missing on a developer's machine
    auto load = RunSv(box, {"-p", "app", "load", "--shell", s.shell});
    ASSERT_EQ(load.status, 0) << load.screen;
    for (const char* key : {"1ABC", "DB.HOST", "MY-KEY"}) {
      EXPECT_THAT(load.err, HasSubstr("Skipping key \"" + std::string(key) +
                                      "\": not a valid shell variable name\n"));
      EXPECT_THAT(load.out, Not(HasSubstr(key)));
    }
    box.WriteFile("env.txt", load.out);
    // sh and bash receive "x" as $0, so the file arrives as $1; fish gets the file as argv[1], and
    // --no-config keeps user configuration out.
    std::vector<std::string> argv = {s.program, "-c", s.script, "x", box.Path("env.txt")};
    if (s.shell == "fish") argv = {"fish", "--no-config", "-c", s.script, box.Path("env.txt")};
    // Only HOME and PATH are set, so GOOD can come only from the loaded file.
    auto shell = platform::RunCaptured(*program, argv,
                                       {std::nullopt, platform::Output::Capture, platform::Output::Capture,
                                        std::vector<std::string>{"HOME=" + box.Home(), "PATH=/usr/bin:/bin"}});
    ASSERT_TRUE(shell) << s.shell;
    EXPECT_EQ(shell->exit_code, 0) << s.shell << shell->err;
    EXPECT_EQ(shell->out, "it's ok") << s.shell;
  }
  // run and dump still carry every key.
  auto dump = RunSv(box, {"-p", "app", "dump"}, {kAsk});
  // dump keeps all four keys, sorted, and quotes only the value containing a quote.
  EXPECT_EQ(dump.out, "1ABC=v\nDB.HOST=v\nGOOD=\"it's ok\"\nMY-KEY=v\n");
  auto run = RunSv(box, {"-p", "app", "run", "--", "/usr/bin/env"});
  EXPECT_THAT(run.out, HasSubstr("MY-KEY=v\n"));
}

// Opening a FIFO for reading waits for a writer, so info must return within 3 seconds without
// blocking on this Makefile.
TEST(Fidelity, InfoBesideAFifoReturns) {
  Sandbox box;
  ASSERT_EQ(::mkfifo(box.Path("Makefile").c_str(), 0644), 0);
  const auto start = std::chrono::steady_clock::now();
  auto r = RunSv(box, {"-p", "app", "info"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(r.status, 0) << r.screen;
}

// Every command line shown to be typed names the program as users type it.
TEST(Fidelity, HelpTextsNameSv) {
  Sandbox box;
  for (const char* cmd : {"backup", "close", "cloud", "completion", "delete", "dump", "get", "import", "info",
                          "init", "keychain", "list", "load", "manage", "open", "passwd", "restore", "run",
                          "scan", "session", "set", "sync"}) {
    auto help = RunSv(box, {cmd, "--help"});
    EXPECT_EQ(help.status, 0) << cmd;
    // ".sorvane" is the project file's name; "sorvane " after anything else
    // would be a command line.
    for (size_t at = help.out.find("sorvane "); at != std::string::npos; at = help.out.find("sorvane ", at + 1)) {
      // A match at position 0 fails, as does any "sorvane " not preceded by a dot; the failure
      // shows 40 characters from the match.
      EXPECT_TRUE(at > 0 && help.out[at - 1] == '.') << cmd << ": " << help.out.substr(at, 40);
    }
  }
}

}  // namespace
}  // namespace sv::e2e
