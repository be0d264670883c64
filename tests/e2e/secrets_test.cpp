// Secrets end to end: first use, set/get/delete/list, sessions serving reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::pair<std::string, std::string> kAsk = {"Master password: ", "hunter2"};

TEST(FirstUse, CreatesTheVaultAfterConfirmation) {
  Sandbox box;
  auto r = RunSv(box, {"-p", "app", "set", "db_url", "postgres://x"},
                 {{"Set master password: ", "  hunter2 "}, {"Confirm master password: ", "hunter2"}});
  EXPECT_EQ(r.status, 0) << r.screen;
  EXPECT_THAT(r.err, StartsWith("No vault found \xE2\x80\x93 creating a new one.\nSet master password: \n"
                                "Confirm master password: \n"));
  EXPECT_THAT(r.err, HasSubstr("Set DB_URL in project \"app\"\n"));
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(box.Exists(box.VaultPath()));

  auto get = RunSv(box, {"-p", "app", "get", "DB_URL"}, {kAsk});
  EXPECT_EQ(get.status, 0);
  EXPECT_EQ(get.out, "postgres://x");  // no line feed
}

TEST(FirstUse, RejectsEmptyAndMismatchedPasswords) {
  Sandbox box;
  auto empty = RunSv(box, {"-p", "app", "set", "K", "v"}, {{"Set master password: ", "   "}});
  EXPECT_EQ(empty.status, 1);
  EXPECT_THAT(empty.err, HasSubstr("Error: master password must not be empty\n"));
  EXPECT_THAT(empty.err, Not(HasSubstr("Confirm")));

  auto mismatch = RunSv(box, {"-p", "app", "set", "K", "v"},
                        {{"Set master password: ", "one"}, {"Confirm master password: ", "two"}});
  EXPECT_EQ(mismatch.status, 1);
  EXPECT_THAT(mismatch.err, HasSubstr("Error: passwords do not match\n"));
  EXPECT_FALSE(box.Exists(box.VaultPath()));
}

TEST(Secrets, PasswordIsNeverEchoed) {
  Sandbox box;
  Process p(box, {"-p", "app", "set", "K", "v"});
  ASSERT_TRUE(p.Expect("Set master password: "));
  p.Send("s3cretpw");
  ASSERT_TRUE(p.Expect("Confirm master password: "));
  p.Send("s3cretpw");
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_THAT(p.Terminal(), Not(HasSubstr("s3cretpw")));
}

TEST(Secrets, SetAsksTheValueBeforeThePasswordAndKeepsItAsTyped) {
  Sandbox box;
  CreateVault(box, "hunter2", "app", "FIRST", "1");
  Process p(box, {"-p", "app", "set", "api_key"});
  ASSERT_TRUE(p.Expect("Value for API_KEY: "));
  p.Send("  spaced value ");
  ASSERT_TRUE(p.Expect("Master password: "));
  p.Send("hunter2");
  EXPECT_EQ(p.Wait(), 0) << p.Screen();
  auto get = RunSv(box, {"-p", "app", "get", "api_key"}, {kAsk});
  EXPECT_EQ(get.out, "  spaced value ");
}

TEST(Secrets, InvalidKeyFailsBeforeAnyPrompt) {
  Sandbox box;
  auto r = RunSv(box, {"-p", "app", "set", "bad key", "v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("Error: invalid key: name may only contain letters, digits, underscores, "
                                "hyphens, and dots\n"));
}

TEST(Secrets, WrongPasswordAndMissingKey) {
  Sandbox box;
  CreateVault(box, "hunter2", "app", "K", "v");
  auto wrong = RunSv(box, {"-p", "app", "get", "K"}, {{"Master password: ", "nope"}});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_THAT(wrong.err, HasSubstr("Error: could not decrypt vault: invalid password or corrupted file\n"));
  auto missing = RunSv(box, {"-p", "app", "get", "NOPE"}, {kAsk});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("Error: key \"NOPE\" not found in project \"app\"\n"));
  EXPECT_EQ(missing.out, "");
}

// A number no double holds is a damaged vault like any other, in the usual words.
TEST(Secrets, VaultWithANumberOutOfRangeIsAParseError) {
  Sandbox box;
  const std::string damaged = R"({"version":1e999,"salt":"","nonce":"","ciphertext":""})";
  box.WriteFile(box.VaultPath(), damaged);
  for (std::vector<std::string> args : {std::vector<std::string>{"-p", "app", "get", "K"},
                                        std::vector<std::string>{"-p", "app", "set", "K", "v"}}) {
    auto r = RunSv(box, args, {kAsk});
    EXPECT_EQ(r.status, 1) << r.screen;
    EXPECT_THAT(r.err, HasSubstr("Error: parsing vault file: parse error at line 1, column 16: "
                                 "number overflow parsing '1e999'\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("json.exception")));
  }
  EXPECT_EQ(box.ReadFile(box.VaultPath()), damaged);
}

TEST(Secrets, ListAndListProjects) {
  Sandbox box;
  CreateVault(box, "hunter2", "app", "b_key", "1");
  ASSERT_EQ(RunSv(box, {"-p", "app", "set", "A_KEY", "2"}, {kAsk}).status, 0);
  ASSERT_EQ(RunSv(box, {"-p", "other", "set", "X", "<&>"}, {kAsk}).status, 0);

  auto plain = RunSv(box, {"-p", "app", "list"}, {kAsk});
  EXPECT_EQ(plain.out, "A_KEY\nB_KEY\n");
  auto json = RunSv(box, {"-p", "app", "list", "--json"}, {kAsk});
  EXPECT_EQ(json.out, "[\"A_KEY\",\"B_KEY\"]\n");
  auto empty = RunSv(box, {"-p", "nothing", "list", "--json"}, {kAsk});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
  EXPECT_THAT(empty.err, HasSubstr("No secrets in project \"nothing\"\n"));

  auto keychain = RunSv(box, {"-p", "app", "list", "-k"}, {kAsk});
  EXPECT_THAT(keychain.err, StartsWith("No password in Keychain \xE2\x80\x94 prompting.\nMaster password: "));
  EXPECT_EQ(keychain.out, "A_KEY\nB_KEY\n");

  // Empty projects still count; the list is in byte order.
  ASSERT_EQ(RunSv(box, {"-p", "other", "delete", "X", "--yes"}, {kAsk}).status, 0);
  auto projects = RunSv(box, {"list", "projects", "--json"}, {kAsk});
  EXPECT_EQ(projects.out, "[\"app\",\"other\"]\n");
}

TEST(Secrets, DeleteConfirmsAndWritesOneAuditLine) {
  Sandbox box;
  CreateVault(box, "hunter2", "app", "K", "v");
  for (const char* answer : {"yes", "", "n"}) {
    auto r = RunSv(box, {"-p", "app", "delete", "k"}, {{"Delete K from project \"app\"? [y/N] ", answer}});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr("Aborted.\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("Master password")));
  }
  EXPECT_FALSE(box.Exists(box.Home() + "/.sorvane/audit.log"));

  auto missing = RunSv(box, {"-p", "app", "delete", "NOPE", "-y"}, {kAsk});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("Error: key \"NOPE\" not found in project \"app\"\n"));
  EXPECT_FALSE(box.Exists(box.Home() + "/.sorvane/audit.log"));

  auto r = RunSv(box, {"-p", "app", "delete", "k"}, {{"[y/N] ", " Y "}, kAsk});
  EXPECT_EQ(r.status, 0) << r.screen;
  EXPECT_THAT(r.err, HasSubstr("Deleted K from project \"app\"\n"));
  std::string log = box.ReadFile(box.Home() + "/.sorvane/audit.log");
  EXPECT_THAT(log, ::testing::MatchesRegex("[0-9T:-]+Z\tdelete-secret\tproject=[0-9a-f]{12} key=[0-9a-f]{12}\n"));
  EXPECT_THAT(log, Not(HasSubstr("app")));
}

TEST(Secrets, ConfirmationWithClosedInputAborts) {
  Sandbox box;
  CreateVault(box, "hunter2", "app", "K", "v");
  Options no_tty;
  no_tty.stdin_tty = false;
  auto r = RunSv(box, {"-p", "app", "delete", "K"}, {}, no_tty);
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.err, HasSubstr("Aborted.\n"));
}

TEST(Secrets, PromptFailsWhenInputIsNotATerminal) {
  Sandbox box;
  Options no_tty;
  no_tty.stdin_tty = false;
  auto r = RunSv(box, {"-p", "app", "get", "K"}, {}, no_tty);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("No vault found \xE2\x80\x93 creating a new one.\nSet master password: \nError: "));
}

TEST(Secrets, ProjectComesFromTheProjectFile) {
  Sandbox box;
  box.WriteFile("svc/.sorvane", "# billing\nproject = billing-api\n");
  box.MakeDir("svc/src/deep");
  Options in_sub;
  in_sub.cwd = "svc/src/deep";
  auto r = RunSv(box, {"set", "K", "v"},
                 {{"Set master password: ", "pw"}, {"Confirm master password: ", "pw"}}, in_sub);
  EXPECT_THAT(r.err, HasSubstr("Set K in project \"billing-api\"\n"));

  box.WriteFile("broken/.sorvane", "\n# nothing\n");
  Options in_broken;
  in_broken.cwd = "broken";
  auto warn = RunSv(box, {"get", "K"}, {{"Master password: ", "pw"}}, in_broken);
  EXPECT_THAT(warn.err, StartsWith("Warning: .sorvane file found but could not be parsed \xE2\x80\x94 "
                                   "falling back to directory name\n"));
  EXPECT_THAT(warn.err, HasSubstr("not found in project \"broken\""));
}

// HOME as the user's environment may spell it: with a trailing "/", or
// through a link (/home a link to /var/home), while the working directory
// is always the resolved path. The search still stops at the home
// directory, and the data directory there is no project file.
TEST(Secrets, TheHomeDirectoryIsKnownHoweverHomeIsSpelled) {
  Sandbox box;
  box.WriteFile(box.Root() + "/.sorvane", "project=above-home\n");
  box.MakeDir(box.Home() + "/sub");
  box.MakeDir(box.Home() + "/.sorvane");
  ASSERT_EQ(::symlink(box.Home().c_str(), (box.Root() + "/home-link").c_str()), 0);
  for (const std::string& home : {box.Home() + "/", box.Root() + "/home-link", box.Root() + "/home-link/"}) {
    Options in_sub;
    in_sub.env["HOME"] = home;
    in_sub.cwd = box.Home() + "/sub";
    auto sub = RunSv(box, {"info"}, {}, in_sub);
    EXPECT_EQ(sub.status, 0) << sub.screen;
    EXPECT_THAT(sub.err, HasSubstr("  Project   : sub  (directory name)\n")) << "HOME=" << home;

    Options in_home;
    in_home.env["HOME"] = home;
    in_home.cwd = box.Home();
    auto at_home = RunSv(box, {"info"}, {}, in_home);
    EXPECT_EQ(at_home.status, 0) << at_home.screen;
    EXPECT_THAT(at_home.err, Not(HasSubstr("Warning"))) << "HOME=" << home;
    EXPECT_THAT(at_home.err, HasSubstr("  Project   : home  (directory name)\n")) << "HOME=" << home;
  }
}

TEST(Secrets, DirectoriesNamedLikeTheProjectFileAreSkipped) {
  Sandbox box;
  box.WriteFile("svc/.sorvane", "project=billing-api\n");
  box.MakeDir("svc/sub/.sorvane");
  box.MakeDir("svc/sub/deep/.sorvane");
  Options in_deep;
  in_deep.cwd = "svc/sub/deep";
  auto set = RunSv(box, {"set", "K", "v"},
                   {{"Set master password: ", "pw"}, {"Confirm master password: ", "pw"}}, in_deep);
  EXPECT_EQ(set.status, 0) << set.screen;
  EXPECT_EQ(set.err.find("Warning"), std::string::npos) << set.err;
  EXPECT_THAT(set.err, HasSubstr("Set K in project \"billing-api\"\n"));
  auto list = RunSv(box, {"list"}, {{"Master password: ", "pw"}}, in_deep);
  EXPECT_EQ(list.status, 0) << list.screen;
  EXPECT_EQ(list.out, "K\n");
  auto info = RunSv(box, {"info"}, {}, in_deep);
  EXPECT_EQ(info.status, 0) << info.screen;
  EXPECT_THAT(info.err, HasSubstr("  Project   : billing-api  (.sorvane file)\n"));

  // With no project file above, the directory falls back to its own name.
  box.MakeDir("plain/.sorvane");
  Options in_plain;
  in_plain.cwd = "plain";
  auto fallback = RunSv(box, {"list"}, {{"Master password: ", "pw"}}, in_plain);
  EXPECT_EQ(fallback.status, 0) << fallback.screen;
  EXPECT_THAT(fallback.err, StartsWith("Warning: .sorvane file found but could not be parsed \xE2\x80\x94 "
                                       "falling back to directory name\n"));
  EXPECT_THAT(fallback.err, HasSubstr("No secrets in project \"plain\"\n"));
  EXPECT_THAT(fallback.err, Not(HasSubstr("basic_filebuf")));
}

TEST(Sessions, OpenServesReadsWithoutPromptOnlyForItsProject) {
  Sandbox box;
  CreateVault(box, "hunter2", "app", "K", "from-vault");
  auto open = RunSv(box, {"-p", "app", "open", "--ttl", "90m"}, {kAsk});
  EXPECT_EQ(open.status, 0) << open.screen;
  EXPECT_THAT(open.err, HasSubstr("\nSession opened  \xC2\xB7  project: app\nValid until:     "));
  EXPECT_THAT(open.err, HasSubstr("  (1h 30m)\n\nAll sorvane commands now run without a password prompt.\n"
                                  "Run  sv close  to revoke the session early.\n"));

  auto get = RunSv(box, {"-p", "app", "get", "K"});
  EXPECT_EQ(get.status, 0);
  EXPECT_EQ(get.out, "from-vault");
  EXPECT_EQ(get.err, "");
  auto missing = RunSv(box, {"-p", "app", "get", "NOPE"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, StartsWith("Error: key \"NOPE\" not found in project \"app\"\n"));
  EXPECT_EQ(RunSv(box, {"-p", "app", "list"}).out, "K\n");

  // Another project still asks.
  auto other = RunSv(box, {"-p", "other", "list"}, {kAsk});
  EXPECT_THAT(other.err, HasSubstr("Master password: "));

  // set prompts, and the session then serves the new value.
  ASSERT_EQ(RunSv(box, {"-p", "app", "set", "K", "changed"}, {kAsk}).status, 0);
  EXPECT_EQ(RunSv(box, {"-p", "app", "get", "K"}).out, "changed");

  auto status = RunSv(box, {"-p", "app", "session"});
  EXPECT_THAT(status.err, StartsWith("Active session\n  Project : app\n  Expires : "));
  EXPECT_THAT(status.err, ::testing::ContainsRegex("\\((1h 30m|1h 29m) remaining\\)\n$"));

  for (int i = 0; i < 2; ++i) EXPECT_EQ(RunSv(box, {"-p", "app", "close"}).err, "Session closed.\n");
  EXPECT_EQ(RunSv(box, {"-p", "app", "session"}).err, "No active session.\n");
}

// A session that could not be removed is still there to serve its
// secrets: close says so instead of "Session closed.". (A directory in the
// session file's place stands for a read-only home, which no test running
// as root can make.)
TEST(Sessions, CloseThatCannotRemoveTheSessionFails) {
  Sandbox box;
  CreateVault(box, "hunter2", "app", "K", "v");
  ASSERT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);
  std::string record;
  for (const auto& e : std::filesystem::directory_iterator(box.Home() + "/.sorvane/sessions")) {
    if (e.path().extension() == ".json") record = e.path().string();
  }
  ASSERT_FALSE(record.empty());
  std::filesystem::remove(record);
  box.WriteFile(record + "/kept", "");
  auto close = RunSv(box, {"-p", "app", "close"});
  EXPECT_EQ(close.status, 1);
  EXPECT_THAT(close.err, StartsWith("Error: closing session: remove " + record + ": Is a directory\n"));
  EXPECT_THAT(close.err, Not(HasSubstr("Session closed.")));
  // Where there is no session, there is nothing to fail.
  EXPECT_EQ(RunSv(box, {"-p", "other", "close"}).err, "Session closed.\n");
}

// set and delete say when the open session could not take the change (a
// read-only home; here a directory where the session's key file is
// rewritten), as import does: it would go on serving the old values.
TEST(Sessions, SetAndDeleteWarnWhenTheSessionCannotBeRefreshed) {
  for (const std::vector<std::string>& change :
       {std::vector<std::string>{"set", "K", "w"}, std::vector<std::string>{"delete", "--yes", "K"}}) {
    Sandbox box;
    CreateVault(box, "hunter2", "app", "K", "v");
    ASSERT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);
    std::string key_file;
    for (const auto& e : std::filesystem::directory_iterator(box.Home() + "/.sorvane/sessions")) {
      if (e.path().extension() == ".key") key_file = e.path().string();
    }
    ASSERT_FALSE(key_file.empty());
    std::filesystem::remove(key_file);
    box.WriteFile(key_file + "/kept", "");
    std::vector<std::string> args = {"-p", "app"};
    args.insert(args.end(), change.begin(), change.end());
    auto r = RunSv(box, args, {kAsk});
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_THAT(r.err, HasSubstr("Warning: could not refresh session: ")) << change[0];
  }
}

// The session file's expiry decides whatever its year: one long past asks
// for the password again, one far off serves and survives a refresh.
TEST(Sessions, ExpiryBeyondTheClocksRange) {
  Sandbox box;
  CreateVault(box, "hunter2", "app", "K", "v");
  const std::string dir = box.Home() + "/.sorvane/sessions";
  auto session_file = [&] {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().extension() == ".json") return e.path().string();
    }
    return std::string();
  };
  auto set_expires = [&](const std::string& when) {
    const std::string path = session_file();
    ASSERT_FALSE(path.empty());
    const std::string text = box.ReadFile(path);
    box.WriteFile(path, std::regex_replace(text, std::regex(R"("expires":"[^"]*")"),
                                           "\"expires\":\"" + when + "\""));
    ASSERT_NE(box.ReadFile(path), text);
  };

  ASSERT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);
  set_expires("1600-01-01T00:00:00Z");
  auto past = RunSv(box, {"-p", "app", "get", "K"}, {kAsk});
  EXPECT_EQ(past.status, 0) << past.screen;
  EXPECT_EQ(past.out, "v");
  EXPECT_EQ(session_file(), "") << "an expired session stays on disk";
  EXPECT_EQ(RunSv(box, {"-p", "app", "session"}).err, "No active session.\n");

  ASSERT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);
  set_expires("9999-12-31T23:59:59Z");
  auto far = RunSv(box, {"-p", "app", "get", "K"});
  EXPECT_EQ(far.status, 0) << far.screen;
  EXPECT_EQ(far.out, "v");
  EXPECT_EQ(far.err, "");
  ASSERT_EQ(RunSv(box, {"-p", "app", "set", "K", "w"}, {kAsk}).status, 0);
  EXPECT_EQ(RunSv(box, {"-p", "app", "get", "K"}).out, "w");
  EXPECT_THAT(RunSv(box, {"-p", "app", "session"}).err, StartsWith("Active session\n"));
}

TEST(Sessions, TtlIsCheckedBeforeThePrompt) {
  Sandbox box;
  for (const char* ttl : {"30s", "0", "-1h", "24h1m"}) {
    auto r = RunSv(box, {"open", "--ttl", ttl});
    EXPECT_EQ(r.status, 1) << ttl;
    EXPECT_THAT(r.err, StartsWith("Error: --ttl must be between 1m and 24h\n")) << ttl;
  }
  auto words = RunSv(box, {"open", "--ttl", "eight hours"});
  EXPECT_THAT(words.err, StartsWith("Error: invalid --ttl \"eight hours\" (example: 8h, 4h30m): time: invalid "
                                    "duration \"eight hours\"\n"));
  auto empty = RunSv(box, {"-p", "empty", "open", "--ttl", "24h"},
                     {{"Set master password: ", "pw"}, {"Confirm master password: ", "pw"}});
  EXPECT_EQ(empty.status, 0);
  EXPECT_THAT(empty.err, HasSubstr("Warning: project \"empty\" has no secrets.\n"));
  EXPECT_THAT(empty.err, HasSubstr("(24h)\n"));
}

}  // namespace
}  // namespace sv::e2e
