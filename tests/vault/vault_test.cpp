#include "vault/vault.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "platform/files.hpp"
#include "support/temp_home.hpp"
#include "util/encoding.hpp"
#include "util/json.hpp"
#include "vault/crypto.hpp"

namespace sv::vault {
namespace {

using sv::testing::ReadAll;
using sv::testing::TempHome;
using sv::testing::WriteAll;

const std::string kFixture = std::string(SV_TEST_DATA) + "/vault-v1.json";
const std::string kFixturePassword = "correct horse battery staple";

unsigned Mode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// Builds a vault file from the format's description alone, with no use of
// Vault::Save, so reading it checks the reader against the format itself.
std::string HandMadeVault(const std::string& password, const std::string& plaintext,
                          const std::string& version = "1") {
  std::string salt(32, '\x07'), nonce(12, '\x09');
  auto key = DeriveKey(password, salt);
  auto sealed = Seal(key->View(), nonce, plaintext);
  return "{\"version\":" + version + ",\"salt\":\"" + Base64Encode(salt) + "\",\"nonce\":\"" +
         Base64Encode(nonce) + "\",\"ciphertext\":\"" + Base64Encode(*sealed) + "\"}";
}

std::string DecryptFile(const std::string& path, const std::string& password) {
  auto env = JsonParse(ReadAll(path));
  auto salt = Base64Decode((*env)["salt"].get<std::string>());
  auto nonce = Base64Decode((*env)["nonce"].get<std::string>());
  auto ct = Base64Decode((*env)["ciphertext"].get<std::string>());
  return std::string(Unseal(DeriveKey(password, *salt)->View(), *nonce, *ct)->View());
}

TEST(VaultFixture, OpensVaultWrittenByAnotherImplementation) {
  auto v = Vault::Open(kFixture, kFixturePassword);
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_THAT((*v)->ListProjects(), ::testing::ElementsAre("billing-api", "empty-project", "web"));
  EXPECT_EQ((*v)->Get("billing-api", "DB_URL").first, "postgres://app:s3cr3t@db.internal:5432/billing");
  EXPECT_EQ((*v)->Get("billing-api", "STRIPE_KEY").first, "sk_test_<&>\u2028x");
  auto empty = (*v)->Get("billing-api", "EMPTY");
  EXPECT_TRUE(empty.second);
  EXPECT_EQ(empty.first, "");
  EXPECT_EQ((*v)->Get("web", "API_TOKEN").first, "tok \"quoted\" \\ back\nslash\ttab");
  EXPECT_EQ((*v)->Get("web", "UNICODE").first, "café ☃");
  EXPECT_TRUE((*v)->ListKeys("empty-project").empty());
}

TEST(VaultFixture, PlaintextIsWrittenByteForByteLikeTheFormat) {
  TempHome home;
  auto v = Vault::Open(kFixture, kFixturePassword);
  ASSERT_TRUE(v);
  std::string path = home.Join("copy/vault.json");
  ASSERT_TRUE((*v)->Save(path, kFixturePassword));
  EXPECT_EQ(DecryptFile(path, kFixturePassword), ReadAll(std::string(SV_TEST_DATA) + "/vault-v1.plaintext.json"));
}

TEST(VaultFile, FirstSaveCreatesPrivateDirectoryAndFile) {
  TempHome home;
  auto path = DefaultVaultPath();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, home.Join(".sorvane/vault.json"));
  auto v = Vault::Open(*path, "anything");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)->ListProjects().empty());
  (*v)->Set("p", "K", "v");
  ASSERT_TRUE((*v)->Save(*path, "pw"));
  EXPECT_EQ(Mode(home.Join(".sorvane")), 0700u);
  EXPECT_EQ(Mode(*path), 0600u);
  EXPECT_FALSE(platform::Exists(*path + ".tmp"));

  // The envelope: compact, keys in the format's order, padded base64.
  std::string text = ReadAll(*path);
  EXPECT_THAT(text, ::testing::MatchesRegex(
                        R"(\{"version":1,"salt":"[A-Za-z0-9+/]{43}=","nonce":"[A-Za-z0-9+/]{16}",)"
                        R"("ciphertext":"[A-Za-z0-9+/=]+"\})"));
}

// A save holds the lock every writer of a temporary file beside the vault
// holds, so what it finds there was left by a killed process: it goes, in
// the fixed names earlier versions used as in the random ones, links
// included (never followed). Nothing else beside the vault is touched.
TEST(VaultFile, SaveRemovesTemporaryFilesAKilledWriterLeft) {
  TempHome home;
  const std::string path = home.Join("v.json");
  WriteAll(home.Join("victim"), "theirs");
  std::filesystem::create_symlink(home.Join("victim"), path + ".tmp");
  const std::vector<std::string> stale = {path + ".cloud.tmp", path + ".0123456789abcdef.tmp",
                                          path + ".fedcba9876543210.cloud.tmp"};
  for (const auto& file : stale) WriteAll(file, "half written");
  for (const char* kept : {"v.json.bak", "v.json.0123.tmp", "w.json.0123456789abcdef.tmp"}) {
    WriteAll(home.Join(kept), "mine");
  }
  Vault v;
  v.Set("p", "K", "v");
  ASSERT_TRUE(v.Save(path, "pw"));
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(home.Path())) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"v.json", "v.json.lock", "victim", "v.json.bak", "v.json.0123.tmp",
                                          "w.json.0123456789abcdef.tmp"}));
  EXPECT_EQ(ReadAll(home.Join("victim")), "theirs");
  EXPECT_EQ(Mode(path), 0600u);
}

// What a session is written from: the file as it is under the lock, never
// an older save of this process nor its unsaved changes.
TEST(VaultFile, WithSavedGivesTheFileAsItIsUnderTheLock) {
  TempHome home;
  const std::string path = home.Join("v.json");
  auto contents = [&](const Vault& v) {
    Secrets seen;
    auto ran = v.WithSaved(path, [&](const Data& data) -> Status {
      seen = data.projects.count("p") ? data.projects.at("p").vars : Secrets{};
      return {};
    });
    EXPECT_TRUE(ran) << ran.error().Text();
    return seen;
  };
  Vault never;
  EXPECT_FALSE(never.WithSaved(path, [](const Data&) -> Status { return {}; }));
  auto fresh = Vault::Open(path, "pw");  // no file yet
  ASSERT_TRUE(fresh);
  EXPECT_EQ(contents(**fresh), Secrets{});

  Vault a;
  a.Set("p", "K", "1");
  ASSERT_TRUE(a.Save(path, "pw"));
  EXPECT_EQ(contents(a), (Secrets{{"K", "1"}}));
  auto b = Vault::Open(path, "pw");
  ASSERT_TRUE(b);
  (*b)->Set("p", "L", "2");
  ASSERT_TRUE((*b)->Save(path, "pw"));
  (*b)->Set("p", "UNSAVED", "3");
  EXPECT_EQ(contents(a), (Secrets{{"K", "1"}, {"L", "2"}}));  // read again: b saved since
  EXPECT_EQ(contents(**b), (Secrets{{"K", "1"}, {"L", "2"}}));
}

TEST(VaultFile, EverySaveUsesNewSaltAndNonceAndTheGivenPassword) {
  TempHome home;
  std::string path = home.Join("v.json");
  Vault v;
  v.Set("p", "K", "v");
  ASSERT_TRUE(v.Save(path, "old"));
  std::string first = ReadAll(path);
  ASSERT_TRUE(v.Save(path, "old"));
  EXPECT_NE(first, ReadAll(path));
  ASSERT_TRUE(v.Save(path, "new"));
  auto bad = Vault::Open(path, "old");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "could not decrypt vault: invalid password or corrupted file");
  auto good = Vault::Open(path, "new");
  ASSERT_TRUE(good);
  EXPECT_EQ((*good)->Get("p", "K").first, "v");
}

TEST(VaultFile, ReadsAnyVersionNullProjectsAndProjectsWithoutVars) {
  TempHome home;
  struct Case {
    std::string version, plaintext;
    std::vector<std::string> projects;
  } cases[] = {
      {"7", R"({"projects":{"a":{"vars":{"K":"v"}}}})", {"a"}},
      {"1", R"({"projects":null})", {}},
      {"1", R"({})", {}},
      {"1", R"({"projects":{"bare":{}}, "extra": [1,2]})", {"bare"}},
      {"1", " {\n \"projects\" : { \"z\" : {\"vars\":{}} } }\n", {"z"}},
  };
  for (const auto& c : cases) {
    std::string path = home.Join("case.json");
    WriteAll(path, HandMadeVault("pw", c.plaintext, c.version));
    auto v = Vault::Open(path, "pw");
    ASSERT_TRUE(v) << c.plaintext << ": " << v.error().Text();
    EXPECT_EQ((*v)->ListProjects(), c.projects) << c.plaintext;
  }
}

TEST(VaultFile, DamagedFilesFailWithTheirMessages) {
  TempHome home;
  std::string good = HandMadeVault("pw", R"({"projects":{}})");
  auto env = *JsonParse(good);
  auto with = [&](const char* field, Json value) {
    Json copy = env;
    copy[field] = value;
    return copy.dump();
  };
  std::string ct = Base64Decode(env["ciphertext"].get<std::string>()).value();
  std::string flipped = ct;
  flipped[0] ^= 1;
  std::string tag_flipped = ct;
  tag_flipped.back() ^= 1;
  const std::string decrypt = "could not decrypt vault: invalid password or corrupted file";
  struct Case {
    std::string content, message_prefix;
  } cases[] = {
      {"", "parsing vault file: "},
      {good.substr(0, good.size() / 2), "parsing vault file: "},
      {"<html>not a vault</html>", "parsing vault file: "},
      {"[1,2]", "parsing vault file: "},
      {with("salt", "%%%"), "parsing vault file: illegal base64 data at input byte 0"},
      {with("ciphertext", Base64Encode(flipped)), decrypt},
      {with("ciphertext", Base64Encode(tag_flipped)), decrypt},
      {with("nonce", Base64Encode(std::string(11, 'n'))), decrypt},
      {with("nonce", Base64Encode(std::string(12, 'n'))), decrypt},
      {HandMadeVault("pw", "not json"), "parsing vault data: "},
      {HandMadeVault("pw", R"({"projects":{"a":{"vars":{"K":1}}}})"), "parsing vault data: "},
  };
  for (const auto& c : cases) {
    std::string path = home.Join("bad.json");
    WriteAll(path, c.content);
    auto v = Vault::Open(path, "pw");
    ASSERT_FALSE(v) << c.content;
    EXPECT_THAT(v.error().Text(), ::testing::StartsWith(c.message_prefix)) << c.content;
    if (c.message_prefix == decrypt) EXPECT_EQ(v.error().Text(), decrypt);
    EXPECT_EQ(ReadAll(path), c.content) << "a failed open must not touch the file";
  }
}

TEST(VaultFile, DataDirectoryThatIsAFileIsExplained) {
  TempHome home;
  WriteAll(home.Join(".sorvane"), "project=leftover\n");
  auto v = Vault::Open(*DefaultVaultPath(), "pw");
  ASSERT_FALSE(v);
  std::string dir = home.Join(".sorvane");
  EXPECT_EQ(v.error().Text(), dir + " exists as a file instead of a directory\n\nIf this is a leftover "
                                    ".sorvane project-config file, remove it and re-run:\n  rm " + dir);
}

TEST(VaultFile, UnreadableFileIsAReadError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempHome home;
  std::string path = home.Join("v.json");
  WriteAll(path, "{}");
  ::chmod(path.c_str(), 0);
  auto v = Vault::Open(path, "pw");
  ASSERT_FALSE(v);
  EXPECT_THAT(v.error().Text(), ::testing::StartsWith("reading vault: "));
}

// Records each step of a durable write and fails the one named.
class StepHooks : public platform::FileSystemHooks {
 public:
  Status BeforeWrite(const std::string& path) override { return Step("write " + Shown(path)); }
  Status BeforeSync(const std::string& path) override { return Step("sync " + Shown(path)); }
  Status BeforeRename(const std::string& from, const std::string& to) override {
    return Step("rename " + Shown(from) + " " + Shown(to));
  }
  Status BeforeSyncDir(const std::string&) override { return Step("sync dir"); }
  std::vector<std::string> steps;
  std::string fail_at;  // the step that fails, none when empty

 private:
  // The file name with a temporary file's random part shown as "*".
  static std::string Shown(const std::string& path) {
    return std::regex_replace(platform::Base(path), std::regex(R"(\.[0-9a-f]{16}\.)"), ".*.");
  }
  Status Step(const std::string& step) {
    steps.push_back(step);
    if (step == fail_at) return Fail(step + " refused by test");
    return {};
  }
};

TEST(VaultFile, SaveFlushesTheTemporaryFileBeforeTheRenameAndTheDirectoryAfter) {
  TempHome home;
  std::string path = home.Join("v.json");
  StepHooks hooks;
  Vault v(&hooks);
  auto saved = v.Save(path, "pw");
  ASSERT_TRUE(saved) << saved.error().Text();
  EXPECT_THAT(hooks.steps, ::testing::ElementsAre("write v.json.*.tmp", "sync v.json.*.tmp",
                                                  "rename v.json.*.tmp v.json", "sync dir"));
}

TEST(VaultFile, AFailedStepLeavesAWholeVaultAndFailsTheSave) {
  struct Case {
    std::string step;
    bool new_file;  // the rename happened before the failure
  } cases[] = {
      {"write v.json.*.tmp", false},
      {"sync v.json.*.tmp", false},
      {"rename v.json.*.tmp v.json", false},
      {"sync dir", true},
  };
  for (const auto& c : cases) {
    TempHome home;
    std::string path = home.Join("v.json");
    StepHooks hooks;
    Vault v(&hooks);
    v.Set("p", "K", "old");
    ASSERT_TRUE(v.Save(path, "pw"));
    std::string before = ReadAll(path);
    hooks.fail_at = c.step;
    v.Set("p", "K", "new");
    auto saved = v.Save(path, "pw");
    hooks.fail_at.clear();
    ASSERT_FALSE(saved) << c.step;
    EXPECT_EQ(saved.error().Text(), (c.step.starts_with("write") || c.step.starts_with("sync v")
                                         ? "writing temp vault: "
                                         : "saving vault: ") +
                                        c.step + " refused by test");
    EXPECT_FALSE(platform::Exists(path + ".tmp")) << c.step;
    EXPECT_EQ(ReadAll(path) == before, !c.new_file) << c.step;
    auto reopened = Vault::Open(path, "pw");
    ASSERT_TRUE(reopened) << c.step;
    EXPECT_EQ((*reopened)->Get("p", "K").first, c.new_file ? "new" : "old") << c.step;
    // The same Vault saves again without mistaking its own file for another's.
    ASSERT_TRUE(v.Save(path, "pw")) << c.step;
    EXPECT_EQ((*Vault::Open(path, "pw"))->Get("p", "K").first, "new") << c.step;
  }
}

TEST(VaultFile, DirectoryPathThatIsAFileFailsToSave) {
  TempHome home;
  WriteAll(home.Join("file"), "x");
  Vault v;
  auto saved = v.Save(home.Join("file/vault.json"), "pw");
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().Text(), ::testing::StartsWith("creating vault directory: "));
}

TEST(VaultFile, ValueThatIsNotUtf8IsRefusedNotRewritten) {
  TempHome home;
  std::string path = home.Join("v.json");
  Vault v;
  v.Set("p", "K", "ok");
  ASSERT_TRUE(v.Save(path, "pw"));
  std::string before = ReadAll(path);
  v.Set("p", "BAD", std::string("caf\xE9", 4));
  auto saved = v.Save(path, "pw");
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().Text(), ::testing::StartsWith("marshaling vault data: "));
  EXPECT_EQ(ReadAll(path), before);
}

TEST(VaultFile, AVaultTooLargeToOpenAgainIsNeverWritten) {
  TempHome home;
  std::string path = home.Join("v.json");
  Vault v;
  v.Set("p", "K", "ok");
  ASSERT_TRUE(v.Save(path, "pw"));
  std::string before = ReadAll(path);
  // Each byte 0x01 is written as \u0001: eleven values of 1 MiB make more
  // than 64 MiB of file.
  for (int i = 0; i < 11; ++i) v.Set("p", "BIG" + std::to_string(i), std::string(kMaxValueBytes, '\x01'));
  auto saved = v.Save(path, "pw");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Text(),
            "saving vault: the vault file would be larger than 64 MiB, the most sv reads; nothing saved");
  EXPECT_EQ(ReadAll(path), before);
  auto reopened = Vault::Open(path, "pw");
  ASSERT_TRUE(reopened) << reopened.error().Text();
  EXPECT_EQ((*reopened)->ListKeys("p"), std::vector<std::string>{"K"});
}

TEST(VaultFile, ConcurrentSavesLeaveAWholeReadableFile) {
  TempHome home;
  std::string path = home.Join("v.json");
  Vault v;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      v.Set("p", "K" + std::to_string(t), "v");
      EXPECT_TRUE(v.Save(path, "pw"));
    });
  }
  for (auto& t : threads) t.join();
  auto opened = Vault::Open(path, "pw");
  ASSERT_TRUE(opened);
  // The last save to finish took its snapshot last, so it holds every change.
  EXPECT_EQ((*opened)->ListKeys("p").size(), 3u);
}

TEST(VaultOps, ChangesListsAndTheirErrors) {
  Vault v;
  v.Set("p", "b", "1");
  v.Set("p", "B", "2");
  v.Set("p", "_x", "3");
  EXPECT_THAT(v.ListKeys("p"), ::testing::ElementsAre("B", "_x", "b"));
  auto all = v.GetAll("p");
  all["NEW"] = "copy only";
  EXPECT_FALSE(v.Get("p", "NEW").second);
  EXPECT_TRUE(v.GetAll("missing").empty());
  EXPECT_TRUE(v.ListKeys("missing").empty());
  EXPECT_EQ(v.Delete("missing", "K").error().Text(), "project \"missing\" not found");
  EXPECT_EQ(v.Delete("p", "NOPE").error().Text(), "key \"NOPE\" not found in project \"p\"");
  for (const char* k : {"b", "B", "_x"}) ASSERT_TRUE(v.Delete("p", k));
  EXPECT_THAT(v.ListProjects(), ::testing::ElementsAre("p"));  // emptied, still there
  EXPECT_EQ(v.CreateProject("p").error().Text(), "project \"p\" already exists");
  ASSERT_TRUE(v.DeleteProject("p"));
  EXPECT_EQ(v.DeleteProject("p").error().Text(), "project \"p\" not found");
  ASSERT_TRUE(v.CreateProject("q"));
  EXPECT_THAT(v.ListProjects(), ::testing::ElementsAre("q"));
}

TEST(VaultOps, NameRule) {
  const std::string chars = "name may only contain letters, digits, underscores, hyphens, and dots";
  struct Case {
    std::string name, error;
  } cases[] = {
      {"", "name must not be empty"},
      {std::string(128, 'a'), ""},
      {std::string(129, 'a'), "name must be 128 characters or fewer"},
      {"has space", chars},
      {"a/b", chars},
      {"caf\xC3\xA9", chars},
      {"Mix_3-a.b", ""},
      {".", ""},
      {"..", ""},
  };
  for (const auto& c : cases) {
    auto r = ValidateName(c.name);
    EXPECT_EQ(r ? "" : r.error().Text(), c.error) << c.name;
  }
}

// Another process's change lands between this Vault's open and its save.
class VaultReplaced : public ::testing::Test {
 protected:
  void SetUp() override {
    Vault seed;
    seed.Set("p", "BASE", "0");
    ASSERT_TRUE(seed.Save(path, "pw"));
  }
  std::unique_ptr<Vault> OpenIt(const std::string& password = "pw") {
    auto v = Vault::Open(path, password);
    EXPECT_TRUE(v) << v.error().Text();
    return v ? std::move(*v) : nullptr;
  }
  TempHome home;
  const std::string path = home.Join("v/vault.json");
};

TEST_F(VaultReplaced, BothChangesEndUpInTheFile) {
  auto mine = OpenIt(), theirs = OpenIt();
  theirs->Set("p", "THEIRS", "1");
  ASSERT_TRUE(theirs->Save(path, "pw"));
  mine->Set("p", "MINE", "2");
  ASSERT_TRUE(mine->Save(path, "pw"));
  EXPECT_THAT(OpenIt()->ListKeys("p"), ::testing::ElementsAre("BASE", "MINE", "THEIRS"));
  EXPECT_EQ(mine->Get("p", "THEIRS").first, "1");  // the fresh copy is the one in memory now

  // A second save of the same Vault needs no catching up and loses nothing.
  mine->Set("p", "MINE", "3");
  ASSERT_TRUE(mine->Save(path, "pw"));
  EXPECT_EQ(OpenIt()->GetAll("p"), (Secrets{{"BASE", "0"}, {"MINE", "3"}, {"THEIRS", "1"}}));
}

TEST_F(VaultReplaced, ChangeThatNoLongerAppliesFailsAndSavesNothing) {
  auto mine = OpenIt(), theirs = OpenIt();
  ASSERT_TRUE(theirs->Delete("p", "BASE"));
  theirs->Set("p", "OTHER", "1");
  ASSERT_TRUE(theirs->Save(path, "pw"));
  const std::string after_theirs = ReadAll(path);

  ASSERT_TRUE(mine->Delete("p", "BASE"));
  auto saved = mine->Save(path, "pw");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Text(), "key \"BASE\" not found in project \"p\"");
  EXPECT_EQ(ReadAll(path), after_theirs);
  // The failed change is dropped; the Vault now holds the fresh copy.
  EXPECT_EQ(mine->GetAll("p"), (Secrets{{"OTHER", "1"}}));
  ASSERT_TRUE(mine->Save(path, "pw"));
}

TEST_F(VaultReplaced, FileUnderAnotherPasswordStaysAsItIs) {
  const std::string error =
      "another process replaced the vault, nothing saved: could not decrypt vault: invalid "
      "password or corrupted file";
  // A new master password, or another vault copied over this one.
  for (bool passwd : {true, false}) {
    SetUp();
    auto mine = OpenIt();
    if (passwd) {
      auto changer = OpenIt();
      ASSERT_TRUE(changer->SaveWithNewPassword(path, "pw", "new"));
    } else {
      WriteAll(path, HandMadeVault("other", R"({"projects":{}})"));
    }
    const std::string replaced = ReadAll(path);
    mine->Set("p", "LATE", "1");
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto saved = mine->Save(path, "pw");
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().Text(), error);
      EXPECT_EQ(ReadAll(path), replaced);
    }
  }
}

TEST_F(VaultReplaced, NewPasswordKeepsAChangeSavedMeanwhile) {
  auto changer = OpenIt();
  auto other = OpenIt();
  other->Set("p", "MEANWHILE", "1");
  ASSERT_TRUE(other->Save(path, "pw"));
  ASSERT_TRUE(changer->SaveWithNewPassword(path, "pw", "new"));
  EXPECT_FALSE(Vault::Open(path, "pw"));
  EXPECT_EQ(OpenIt("new")->Get("p", "MEANWHILE").first, "1");
}

TEST_F(VaultReplaced, ImportChecksExistingKeysAgainAgainstTheFreshFile) {
  auto mine = OpenIt(), theirs = OpenIt();
  auto import = std::make_shared<ImportChange>(
      "p", std::vector<std::pair<std::string, std::string>>{{"A", "mine"}, {"B", "mine"}}, true);
  ASSERT_TRUE(mine->Apply(import));
  EXPECT_EQ(import->imported(), 2);
  theirs->Set("p", "A", "theirs");
  ASSERT_TRUE(theirs->Save(path, "pw"));
  ASSERT_TRUE(mine->Save(path, "pw"));
  EXPECT_EQ(import->imported(), 1);
  EXPECT_EQ(import->skipped(), 1);
  EXPECT_EQ(OpenIt()->GetAll("p"), (Secrets{{"A", "theirs"}, {"B", "mine"}, {"BASE", "0"}}));
}

TEST_F(VaultReplaced, FirstSavesOfTwoNewVaults) {
  std::filesystem::remove(path);
  auto a = OpenIt(), b = OpenIt(), c = OpenIt();
  a->Set("p", "A", "1");
  b->Set("p", "B", "1");
  c->Set("p", "C", "1");
  ASSERT_TRUE(a->Save(path, "pw"));
  ASSERT_TRUE(b->Save(path, "pw"));
  EXPECT_FALSE(c->Save(path, "another"));  // its password never became the master password
  EXPECT_THAT(OpenIt()->ListKeys("p"), ::testing::ElementsAre("A", "B"));
}

TEST_F(VaultReplaced, LockFileThatCannotBeCreatedNamesItsPath) {
  auto v = OpenIt();
  std::filesystem::remove(path + ".lock");
  std::filesystem::create_symlink(path + ".missing-dir/x", path + ".lock");
  const std::string before = ReadAll(path);
  v->Set("p", "K", "1");
  auto saved = v->Save(path, "pw");
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().Text(), ::testing::StartsWith("locking vault: open " + path + ".lock: "));
  EXPECT_EQ(ReadAll(path), before);
}

}  // namespace
}  // namespace sv::vault
