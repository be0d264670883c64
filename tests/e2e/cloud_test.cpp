// Cloud commands end to end: the real sv against a sync server started here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "e2e/harness.hpp"
#include "support/sync_server.hpp"
#include "util/json.hpp"

namespace sv::e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using sv::testing::SyncServer;

// Two vault files that differ only in their salt, so reading the vault file back tells which copy
// ended up on disk: kCloudFile is what the server holds, kLocalFile is a vault already present on
// the machine.
const std::string kCloudFile = R"({"version":1,"salt":"from-the-cloud"})";
const std::string kLocalFile = R"({"version":1,"salt":"made-here"})";

// The settings file sits under the sandbox's home; whether it exists is how the tests tell if a
// setup saved anything.
std::string ConfigPath(const Sandbox& box) { return box.Home() + "/.sorvane/cloud.json"; }

// Writes the settings directly, with the same three keys that setup saves, so the command tests
// start already configured without going through the dialog.
void WriteConfig(const Sandbox& box, const std::string& url, const std::string& store,
                 const std::string& token) {
  box.WriteFile(ConfigPath(box), Json{{"url", url}, {"store_id", store}, {"token", token}}.dump());
}

class CloudSetup : public ::testing::Test {
 protected:
  // Answers the setup dialog as far as it is expected to go: the choice
  // only when there are stores to choose from, the store token only when
  // the dialog gets that far.
  Outcome Setup(const std::string& url, const std::string& choice,
                std::optional<std::string> token) {
    // The URL and access-token prompts are always answered; the padded "  tw_test " and the
    // "Bearer tw_test" the server sees show the access token is trimmed.
    std::vector<std::pair<std::string, std::string>> dialog = {
        {"Tarnwick URL (e.g. https://tarnwick.example.com): ", url},
        {"Tarnwick access token (tw_...): ", "  tw_test "}};
    // "]: " matches the end of the "Select store [1-3]: " prompt, which only appears when there is
    // more than one store.
    if (!choice.empty()) dialog.push_back({"]: ", choice});
    // std::nullopt means the dialog should end before the store token is asked for.
    if (token) dialog.push_back({"Store token (sx_...): ", *token});
    return RunSv(box, {"cloud", "setup"}, dialog);
  }

  Sandbox box;
  SyncServer server;
};

// With a single store there is no selection prompt; the URL is typed with surrounding spaces and
// trailing slashes, and the saved settings hold it without them.
TEST_F(CloudSetup, OneStoreIsChosenWithoutAskingAndItsCopyPulled) {
  server.AddStore({"0123456789abcdef", "Personal", "sx_secret", 0});
  server.SetFile("0123456789abcdef", kCloudFile);
  // Driven by hand rather than through Setup so that the whole of standard error can be compared,
  // with each prompt waited for in turn.
  Process p(box, {"cloud", "setup"});
  ASSERT_TRUE(p.Expect("Tarnwick URL (e.g. https://tarnwick.example.com): "));
  p.Send("  " + server.URL() + "///  ");
  ASSERT_TRUE(p.Expect("Tarnwick access token (tw_...): "));
  p.Send("tw_test");
  ASSERT_TRUE(p.Expect("Store token (sx_...): "));
  p.Send(" sx_secret ");
  ASSERT_EQ(p.Wait(), 0) << p.Screen();

  // Store ids are cut to eight characters plus an ellipsis; after each token prompt sv writes its
  // own newline, while after the URL prompt it writes none.
  EXPECT_EQ(p.Stderr(),
            "\nsv cloud sync setup\n"
            "───────────────────\n"
            "Vault: " + box.VaultPath() + "\n\n"
            "Tarnwick URL (e.g. https://tarnwick.example.com): "
            "Tarnwick access token (tw_...): \n"
            "\nFetching available stores...\n"
            "\nAvailable stores:\n"
            "  [1] Personal  (v1)  id: 01234567…\n"
            "\n"
            "Using store 'Personal'.\n"
            "\nConnecting to store 'Personal' (01234567…)\n"
            "Enter the store token (sx_...) – shown once at creation or after token rotation.\n"
            "If lost: rotate at " + server.URL() + "/settings/sorvane\n\n"
            "Store token (sx_...): \n"
            "\nConfig saved. Pulling vault from cloud...\n"
            "Vault restored from cloud.\n"
            "\nCloud sync is now active. Changes are synced automatically.\n");
  EXPECT_EQ(p.Stdout(), "");
  // The pulled copy replaces the vault byte for byte.
  EXPECT_EQ(box.ReadFile(box.VaultPath()), kCloudFile);
  EXPECT_EQ(box.ReadFile(ConfigPath(box)),
            "{\n  \"url\": \"" + server.URL() + "\",\n  \"store_id\": \"0123456789abcdef\",\n"
            "  \"token\": \"sx_secret\"\n}");
  // Neither token shows on the terminal, and the access token is not kept.
  EXPECT_THAT(p.Terminal(), Not(HasSubstr("tw_test")));
  EXPECT_THAT(p.Terminal(), Not(HasSubstr("sx_secret")));

  // Exactly two requests: the store listing, authorized by the access token, and the pull from the
  // store's sync path, authorized by the store token.
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/api/v1/sorvane/stores");
  EXPECT_EQ(seen[0].authorization, "Bearer tw_test");
  EXPECT_EQ(seen[1].path, "/api/v1/sorvane/sync/0123456789abcdef/");
  EXPECT_EQ(seen[1].authorization, "Bearer sx_secret");
}

// Each answer in the loop is either out of range (4, 0) or not a number (x, -1); each one ends
// setup before the store token is asked for and leaves no settings behind.
TEST_F(CloudSetup, ChoiceAmongSeveralStoresAndInvalidAnswers) {
  server.AddStore({"aaaaaaaa-1111", "Work", "sx_w", 3});
  server.AddStore({"bbbbbbbb-2222", "Empty one", "sx_e", 0});
  server.AddStore({"short", "Tiny", "sx_t", 0});
  for (std::string answer : {"4", "0", "x", "-1"}) {
    auto r = Setup(server.URL(), answer, std::nullopt);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Select store [1-3]: "));
    EXPECT_THAT(r.err, HasSubstr("Error: invalid choice: " + answer + "\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("Store token")));
    EXPECT_FALSE(box.Exists(ConfigPath(box)));
  }

  // A local vault that must survive the setup, because the chosen store has nothing to pull.
  box.WriteFile(box.VaultPath(), kLocalFile);
  // "2nd" selects store 2, so an answer that starts with a valid number is accepted even when
  // other characters follow it.
  auto r = Setup(server.URL(), "2nd", "sx_e");
  ASSERT_EQ(r.status, 0) << r.screen;
  // Version 0 is shown as "(empty)" and any other version as "(vN)"; an id of eight characters or
  // fewer, such as "short", is shown whole with no ellipsis.
  EXPECT_THAT(r.err, HasSubstr("  [1] Work  (v3)  id: aaaaaaaa…\n"
                               "  [2] Empty one  (empty)  id: bbbbbbbb…\n"
                               "  [3] Tiny  (empty)  id: short\n"));
  EXPECT_THAT(r.err, HasSubstr("\nConnecting to store 'Empty one' (bbbbbbbb…)\n"));
  EXPECT_THAT(r.err, HasSubstr("Store is empty – nothing to pull yet.\n"));
  EXPECT_EQ(box.ReadFile(box.VaultPath()), kLocalFile);
  EXPECT_THAT(box.ReadFile(ConfigPath(box)), HasSubstr("\"store_id\": \"bbbbbbbb-2222\""));
}

TEST_F(CloudSetup, RefusalsEndItWithoutAConfiguration) {
  // The server now expects a different access token, so the padded tw_test the dialog sends is
  // refused.
  server.access_token = "tw_other";
  auto denied = Setup(server.URL(), "", std::nullopt);
  EXPECT_EQ(denied.status, 1);
  EXPECT_THAT(denied.err, HasSubstr("Error: failed to list stores: invalid Tarnwick token\n"));

  server.access_token = "tw_test";
  // The URL is typed with a trailing slash, but the hint in the error quotes it without one.
  auto none = Setup(server.URL() + "/", "", std::nullopt);
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.err, HasSubstr("Error: no stores found – create one at " + server.URL() +
                                  "/settings/sorvane first\n"));

  // " // " trims to nothing once spaces and slashes are stripped, so it counts as empty.
  auto empty_url = RunSv(box, {"cloud", "setup"}, {{"Tarnwick URL", " // "}});
  EXPECT_EQ(empty_url.status, 1);
  EXPECT_THAT(empty_url.err, HasSubstr("Error: URL must not be empty\n"));

  // A URL with a space inside it is refused with "expected newline" rather than being cut at the
  // space.
  auto two_words = RunSv(box, {"cloud", "setup"}, {{"Tarnwick URL", "https://a b"}});
  EXPECT_EQ(two_words.status, 1);
  EXPECT_THAT(two_words.err, HasSubstr("Error: expected newline\n"));

  // An access token of spaces only is empty once trimmed.
  auto no_access = RunSv(box, {"cloud", "setup"},
                         {{"Tarnwick URL", server.URL()}, {"access token (tw_...): ", "   "}});
  EXPECT_EQ(no_access.status, 1);
  EXPECT_THAT(no_access.err, HasSubstr("Error: access token must not be empty\n"));

  // One store means no choice is asked for, so the dialog reaches the store token, which is blank
  // here and refused.
  server.AddStore({"s1", "Only", "sx_1", 0});
  auto no_token = Setup(server.URL(), "", "  ");
  EXPECT_EQ(no_token.status, 1);
  EXPECT_THAT(no_token.err, HasSubstr("Error: store token must not be empty\n"));
  EXPECT_FALSE(box.Exists(ConfigPath(box)));
}

TEST_F(CloudSetup, ListingFailures) {
  // Each case pairs a forced answer to the store listing with the start of the error that should
  // follow it; the "<html>" case checks only the prefix, because the parser's own words follow it.
  struct Case {
    SyncServer::Answer answer;
    std::string error;
  } cases[] = {
      {{500, "{}"}, "failed to list stores: server returned 500"},
      {{200, "<html>"}, "failed to list stores: parse response: "},
      {{200, R"({"stores":{"id":"x"}})"},
       "failed to list stores: parse response: json: cannot unmarshal object into field "
       "\"stores\" of type array"},
      {{200, R"({"stores":[{"id":"x","version":"1"}]})"},
       "failed to list stores: parse response: json: cannot unmarshal string into field "
       "\"version\" of type int64"},
  };
  // Force replaces the listing answer for every following request, so each iteration overrides the
  // one before it.
  for (const auto& c : cases) {
    server.Force("stores", c.answer);
    auto r = Setup(server.URL(), "", std::nullopt);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("\nError: " + c.error)) << c.answer.body;
  }

  // The server is started and then destroyed inside a scope, which leaves a port on which nothing
  // is listening any longer.
  int port;
  {
    SyncServer gone;
    port = gone.Port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  auto r = Setup(url + "/", "", std::nullopt);
  EXPECT_EQ(r.status, 1);
  // Only the part of the message up to the quoted request is checked; the operating system's words
  // about the refused connection follow it.
  EXPECT_THAT(r.err, HasSubstr("Error: failed to list stores: connect to " + url + ": Get \"" +
                               url + "/api/v1/sorvane/stores\": "));
  EXPECT_FALSE(box.Exists(ConfigPath(box)));
}

// A wrong store token makes the pull fail with 401, yet setup still exits 0 and keeps the
// settings, while no vault is written.
TEST_F(CloudSetup, WrongStoreTokenWarnsButKeepsTheConfiguration) {
  server.AddStore({"s1", "Only", "sx_right", 0});
  server.SetFile("s1", kCloudFile);
  auto r = Setup(server.URL(), "", "sx_wrong");
  EXPECT_EQ(r.status, 0) << r.screen;
  EXPECT_THAT(r.err, HasSubstr("Warning: pull failed: cloud pull: server returned 401\n"
                               "(Check that the store token is correct.)\n"
                               "\nCloud sync is now active."));
  EXPECT_TRUE(box.Exists(ConfigPath(box)));
  EXPECT_FALSE(box.Exists(box.VaultPath()));
}

// Existing settings end setup at once: nothing is asked and no request reaches the server.
TEST_F(CloudSetup, AlreadyConfiguredAsksNothing) {
  WriteConfig(box, server.URL(), "s1", "sx_1");
  auto r = RunSv(box, {"cloud", "setup"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Cloud sync is already configured.\n"
                   "Config: " + ConfigPath(box) + "\n"
                   "Run  sv cloud reset  to remove the current config first.\n");
  EXPECT_TRUE(server.Requests().empty());
}

// A local vault whose content differs from the cloud copy is saved into backups under a
// "vault-pre-pull-" name before it is replaced; the rest of the name is not checked.
TEST_F(CloudSetup, LocalVaultThatDiffersIsKeptBeforeThePull) {
  server.AddStore({"s1", "Only", "sx_1", 0});
  server.SetFile("s1", kCloudFile);
  box.WriteFile(box.VaultPath(), kLocalFile);
  auto r = Setup(server.URL(), "", "sx_1");
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_THAT(r.err, HasSubstr("Previous local vault saved to " + box.Home() +
                               "/.sorvane/backups/vault-pre-pull-"));
  EXPECT_THAT(r.err, HasSubstr("Vault restored from cloud.\n"));
  EXPECT_EQ(box.ReadFile(box.VaultPath()), kCloudFile);
}

class CloudCommands : public ::testing::Test {
 protected:
  // Every command test has one store; TZ is UTC so that the "Updated" time in the status output
  // comes out the same on every machine.
  CloudCommands() {
    server.AddStore({"store-0123456789", "Personal", "sx_1", 0});
    box.env["TZ"] = "UTC";
  }
  // The saved URL keeps its trailing slash, and status prints it exactly as stored.
  void Configure() { WriteConfig(box, server.URL() + "/", "store-0123456789", "sx_1"); }

  Sandbox box;
  SyncServer server;
};

// Without settings, push and pull fail while status succeeds with a note; reset succeeds even when
// run twice, so removing settings that are not there is not an error.
TEST_F(CloudCommands, WithoutAConfiguration) {
  for (std::string sub : {"push", "pull"}) {
    auto r = RunSv(box, {"cloud", sub});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, StartsWith("Error: cloud sync not configured — run: sv cloud setup\n"));
  }
  auto status = RunSv(box, {"cloud", "status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.err, "Cloud sync not configured.  Run: sv cloud setup\n");

  for (int i = 0; i < 2; ++i) {
    auto reset = RunSv(box, {"cloud", "reset"});
    EXPECT_EQ(reset.status, 0);
    EXPECT_EQ(reset.err, "Cloud sync configuration removed.\n");
  }
}

// Runs through one sequence on a single store: a push without a vault, status of an empty store, a
// push, status up to date, a pull with nothing new, a changed cloud copy, then a pull that
// replaces the vault.
TEST_F(CloudCommands, PushPullAndStatus) {
  Configure();
  auto missing = RunSv(box, {"cloud", "push"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, StartsWith("Error: no local vault found at " + box.VaultPath() + "\n"));

  auto empty = RunSv(box, {"cloud", "status"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_THAT(empty.err, HasSubstr("  Cloud   : empty (no data pushed yet)\n\n"));

  box.WriteFile(box.VaultPath(), kLocalFile);
  auto push = RunSv(box, {"cloud", "push"});
  EXPECT_EQ(push.status, 0) << push.screen;
  EXPECT_EQ(push.err, "Pushing vault to cloud...\nDone.\n");
  EXPECT_EQ(server.Get("store-0123456789").file, kLocalFile);

  // Status shows the first 16 characters of the stored hash followed by "...".
  const std::string hash = SyncServer::Hash(kLocalFile);
  auto status = RunSv(box, {"cloud", "status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.err,
            "\n  sv cloud sync status\n"
            "  ──────────────────────────────────────\n"
            "  Vault   : " + box.VaultPath() + "\n"
            "  Server  : " + server.URL() + "/\n"
            "  Store   : store-0123456789\n"
            "  Version : 1\n"
            "  Hash    : " + hash.substr(0, 16) + "...\n"
            "  Updated : 2024-05-01 13:45:00\n"
            "  Sync    : up to date\n"
            "\n");

  auto same = RunSv(box, {"cloud", "pull"});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.err, "Pulling vault from cloud...\nAlready up to date.\n");

  // Replacing the server's copy raises the store's version from 1 to 2, and the local file no
  // longer matches.
  server.SetFile("store-0123456789", kCloudFile);
  auto differs = RunSv(box, {"cloud", "status"});
  EXPECT_THAT(differs.err, HasSubstr("  Version : 2\n"));
  EXPECT_THAT(differs.err, HasSubstr("  Sync    : local differs from cloud\n"));

  // A pull of different content makes a backup first and then replaces the vault, which the two
  // message checks together confirm.
  auto pull = RunSv(box, {"cloud", "pull"});
  EXPECT_EQ(pull.status, 0);
  EXPECT_THAT(pull.err, StartsWith("Pulling vault from cloud...\nPrevious local vault saved to "));
  EXPECT_THAT(pull.err, EndsWith("\nVault updated from cloud.\n"));
  EXPECT_EQ(box.ReadFile(box.VaultPath()), kCloudFile);

  auto reset = RunSv(box, {"cloud", "reset"});
  EXPECT_EQ(reset.err, "Cloud sync configuration removed.\n");
  EXPECT_FALSE(box.Exists(ConfigPath(box)));
}

TEST_F(CloudCommands, FailuresOfTheServer) {
  Configure();
  box.WriteFile(box.VaultPath(), kLocalFile);
  // The server's response body follows the status code in the error message.
  server.Force("PUT sync", SyncServer::Answer{409, "conflict\n"});
  auto push = RunSv(box, {"cloud", "push"});
  EXPECT_EQ(push.status, 1);
  EXPECT_THAT(push.err, HasSubstr("Error: cloud push: server returned 409: conflict\n"));

  // A response whose "data" field is a number cannot be decoded, and the local vault is left
  // exactly as it was.
  server.Force("GET sync", SyncServer::Answer{200, R"({"version":1,"hash":"x","data":5})"});
  auto pull = RunSv(box, {"cloud", "pull"});
  EXPECT_EQ(pull.status, 1);
  EXPECT_THAT(pull.err, HasSubstr("Error: cloud pull: decode: json: cannot unmarshal number"));
  EXPECT_EQ(box.ReadFile(box.VaultPath()), kLocalFile);

  int port;
  {
    SyncServer gone;
    port = gone.Port();
  }
  // An unreachable server is not a failure for status: it exits 0, reports the connection error in
  // parentheses and leaves out the Sync line.
  WriteConfig(box, "http://127.0.0.1:" + std::to_string(port), "s", "t");
  auto status = RunSv(box, {"cloud", "status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_THAT(status.err, HasSubstr("  Cloud   : unreachable (cloud: Get \"http://127.0.0.1:" +
                                    std::to_string(port) + "/api/v1/sorvane/sync/s/\": "));
  EXPECT_THAT(status.err, Not(HasSubstr("Sync    :")));
  EXPECT_THAT(status.err, EndsWith(")\n\n"));

  // Settings that are not valid JSON, by contrast, make status exit 1.
  box.WriteFile(ConfigPath(box), "{broken");
  auto damaged = RunSv(box, {"cloud", "status"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_THAT(damaged.err, StartsWith("Error: parse cloud config: "));
}

// Settings the JSON reader cannot hold are damaged settings: the cloud
// commands say so in the usual words, and the pull before unlocking, which
// never stops a command, ignores them.
TEST(CloudHooks, SettingsWithANumberOutOfRangeNeverStopASet) {
  // 1e999 overflows the JSON reader's number type, which is the damage this test relies on.
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v1");
  box.WriteFile(ConfigPath(box), R"({"url":1e999})");
  auto set = RunSv(box, {"-p", "app", "set", "K", "v2"}, {{"Master password: ", "pw"}});
  // The set still succeeds and its value can be read back, and no exception text from the JSON
  // library reaches the user.
  EXPECT_EQ(set.status, 0) << set.screen;
  EXPECT_THAT(set.err, Not(HasSubstr("json.exception")));
  EXPECT_EQ(RunSv(box, {"-p", "app", "get", "K"}, {{"Master password: ", "pw"}}).out, "v2");

  auto status = RunSv(box, {"cloud", "status"});
  EXPECT_EQ(status.status, 1);
  EXPECT_THAT(status.err, StartsWith("Error: parse cloud config: parse error at line 1, column 12: "
                                     "number overflow parsing '1e999'\n"));
}

// The hooks as the secret commands run them: a second machine without a
// vault receives the store's copy before it would create one, and a change
// made there is pushed after it is saved.
TEST(CloudHooks, SecondMachinePullsThenPushesItsChange) {
  // One store serves two sandboxes that stand for two machines sharing it.
  SyncServer server;
  server.AddStore({"s1", "Only", "sx_1", 0});
  Sandbox first;
  CreateVault(first, "hunter2", "app", "API_KEY", "from-first");
  // The server holds the first machine's vault file byte for byte.
  server.SetFile("s1", first.ReadFile(first.VaultPath()));

  Sandbox second;
  WriteConfig(second, server.URL(), "s1", "sx_1");
  // The second machine has settings but no vault, so the get pulls the store's copy first, reports
  // that before anything else, and never creates a new vault.
  auto get = RunSv(second, {"-p", "app", "get", "API_KEY"}, {{"Master password: ", "hunter2"}});
  ASSERT_EQ(get.status, 0) << get.screen;
  EXPECT_EQ(get.out, "from-first");
  EXPECT_THAT(get.err, StartsWith("cloud sync: vault updated from cloud\n"));
  EXPECT_THAT(get.err, Not(HasSubstr("creating a new one")));

  // A successful push after the set prints nothing about syncing; the store's version goes to 2
  // and its copy equals the second machine's saved file.
  auto set = RunSv(second, {"-p", "app", "set", "OTHER", "x"}, {{"Master password: ", "hunter2"}});
  ASSERT_EQ(set.status, 0) << set.screen;
  EXPECT_THAT(set.err, Not(HasSubstr("cloud sync:")));
  EXPECT_EQ(server.Get("s1").version, 2);
  EXPECT_EQ(server.Get("s1").file, second.ReadFile(second.VaultPath()));

  // Even when the push is refused with 503 the set exits 0; the refusal only shows as a warning on
  // standard error.
  server.Force("PUT sync", SyncServer::Answer{503, "maintenance\n"});
  auto failed = RunSv(second, {"-p", "app", "set", "THIRD", "y"}, {{"Master password: ", "hunter2"}});
  EXPECT_EQ(failed.status, 0) << failed.screen;
  EXPECT_THAT(failed.err,
              HasSubstr("cloud sync: push failed: cloud push: server returned 503: maintenance\n"));
}

}  // namespace
}  // namespace sv::e2e
