#include "vault/session_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/files.hpp"
#include "support/temp_home.hpp"
#include "util/encoding.hpp"
#include "util/json.hpp"
#include "vault/audit.hpp"
#include "vault/crypto.hpp"

namespace sv::vault {
namespace {

using namespace std::chrono_literals;
using sv::testing::ReadAll;
using sv::testing::TempHome;
using sv::testing::WriteAll;

// The real sessions with a clock that reads `at` when set.
struct Clocked : SessionEnv {
  Clocked() { now = [this] { return at ? *at : platform::Now(); }; }
  std::optional<TimePoint> at;
};

class SessionStore : public ::testing::Test {
 protected:
  TempHome home;
  std::string Dir() { return home.Join(".sorvane/sessions/"); }
  std::string Id(const std::string& p) { return SafeProjectID(p); }
  // The session file of p with its "expires" replaced.
  void SetExpires(const std::string& p, const std::string& expires) {
    auto doc = *JsonParse(ReadAll(Dir() + Id(p) + ".json"));
    doc["expires"] = expires;
    WriteAll(Dir() + Id(p) + ".json", doc.dump());
  }
};

unsigned Mode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST_F(SessionStore, CreateWritesBothFilesAndLoadReturnsTheSecrets) {
  Secrets s = {{"A", "1"}, {"B", "<&>"}};
  auto before = platform::Now();
  auto expires = CreateSession("billing", s, 8h);
  ASSERT_TRUE(expires) << expires.error().Text();
  EXPECT_EQ(*expires, std::chrono::floor<std::chrono::seconds>(*expires));
  EXPECT_GE(*expires, std::chrono::floor<std::chrono::seconds>(before + 8h));
  EXPECT_LE(*expires, before + 8h + 2s);

  std::string id = Id("billing");
  EXPECT_EQ(id.size(), 64u);
  std::string file = ReadAll(Dir() + id + ".json");
  EXPECT_THAT(file, ::testing::MatchesRegex(
                        R"(\{"project":"billing","expires":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z",)"
                        R"("nonce":"[A-Za-z0-9+/]{16}","ciphertext":"[A-Za-z0-9+/=]+"\})"));
  EXPECT_EQ(platform::UtcRfc3339(*expires), JsonParse(file)->at("expires").get<std::string>());
  std::string key = ReadAll(Dir() + id + ".key");
  EXPECT_THAT(key, ::testing::MatchesRegex("[0-9a-f]{120}"));
  EXPECT_EQ(Mode(Dir() + id + ".json"), 0600u);
  EXPECT_EQ(Mode(Dir() + id + ".key"), 0600u);
  EXPECT_EQ(Mode(Dir()), 0700u);

  auto loaded = LoadSession("billing");
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, s);
  EXPECT_TRUE(SessionInfo("billing").active);
}

TEST_F(SessionStore, ExpiredSessionIsRemovedByLoadAndByInfo) {
  for (bool via_info : {false, true}) {
    ASSERT_TRUE(CreateSession("p", {{"K", "v"}}, 1h));
    Clocked later;
    later.at = platform::Now() + 1h + 1s;
    if (via_info) {
      EXPECT_FALSE(SessionInfo("p", later).active);
    } else {
      auto loaded = LoadSession("p", later);
      ASSERT_TRUE(loaded);
      EXPECT_FALSE(*loaded);
    }
    EXPECT_FALSE(platform::Exists(Dir() + Id("p") + ".json"));
    EXPECT_FALSE(platform::Exists(Dir() + Id("p") + ".key"));
  }
}

TEST_F(SessionStore, DamagedOrMissingFilesReadAsNoSession) {
  ASSERT_TRUE(CreateSession("p", {{"K", "v"}}, 1h));
  std::string json = Dir() + Id("p") + ".json", key = Dir() + Id("p") + ".key";
  std::string good_json = ReadAll(json), good_key = ReadAll(key);

  auto doc = *JsonParse(good_json);
  std::string ct = *Base64Decode(doc["ciphertext"].get<std::string>());
  ct[0] ^= 1;
  doc["ciphertext"] = Base64Encode(ct);
  WriteAll(json, doc.dump());
  auto loaded = LoadSession("p");
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
  EXPECT_TRUE(platform::Exists(json) && platform::Exists(key)) << "a damaged session stays on disk";

  WriteAll(json, good_json);
  WriteAll(key, "not hex at all");
  EXPECT_EQ(MachineKeyStore().load("p").error().Text(), "reading session key: unrecognised format");
  EXPECT_FALSE(*LoadSession("p"));

  ASSERT_TRUE(platform::Remove(key));
  EXPECT_FALSE(*LoadSession("p"));

  for (const char* text : {"", "{", "[]", R"({"project":"p","expires":"tomorrow"})"}) {
    WriteAll(key, good_key);
    WriteAll(json, text);
    auto r = LoadSession("p");
    ASSERT_TRUE(r) << text;
    EXPECT_FALSE(*r) << text;
  }
}

TEST_F(SessionStore, OlderBareKeyFormIsAcceptedAndRewrittenWrapped) {
  // A session whose key file holds the bare key, as older versions wrote it.
  std::string session_key = *RandomBytes(32), nonce = *RandomBytes(12);
  std::string ct = *Seal(session_key, nonce, R"({"K":"v"})");
  ASSERT_TRUE(SessionPath("p"));
  WriteAll(Dir() + Id("p") + ".json",
           R"({"project":"p","expires":"2200-01-01T00:00:00Z","nonce":")" + Base64Encode(nonce) +
               R"(","ciphertext":")" + Base64Encode(ct) + R"("})");
  WriteAll(Dir() + Id("p") + ".key", HexEncode(session_key) + "\n");
  auto loaded = LoadSession("p");
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((**loaded).at("K"), "v");
  EXPECT_THAT(ReadAll(Dir() + Id("p") + ".key"), ::testing::MatchesRegex("[0-9a-f]{120}"));
  EXPECT_TRUE(*LoadSession("p"));  // and the rewritten file still opens
}

// What a reader finds in a key file it cannot use (empty, cut short, a
// wrapped key of another machine) means no session, and the file is left
// as it is: a reader never writes a key of its own over the writer's.
TEST_F(SessionStore, UnusableKeyFileIsNoSessionAndIsNeverRewritten) {
  ASSERT_TRUE(CreateSession("p", {{"K", "v"}}, 1h));
  const std::string key = Dir() + Id("p") + ".key";
  const std::string good = ReadAll(key);
  for (std::string text : {std::string(), std::string("\n"), good.substr(0, 60), HexEncode(*RandomBytes(60)),
                           HexEncode(*RandomBytes(16))}) {
    WriteAll(key, text);
    auto loaded = LoadSession("p");
    ASSERT_TRUE(loaded) << text;
    EXPECT_FALSE(*loaded) << text;
    EXPECT_EQ(ReadAll(key), text) << "rewritten";
  }
  WriteAll(key, good);
  EXPECT_TRUE(*LoadSession("p"));
}

// Both files are replaced by rename: a refresh leaves nothing beside them,
// and a temporary file a killed writer left goes with the next write.
TEST_F(SessionStore, WritesLeaveOnlyTheTwoFilesAndTheirLock) {
  ASSERT_TRUE(CreateSession("p", {{"K", "v"}}, 1h));
  const std::string stem = Dir() + Id("p");
  WriteAll(stem + ".key.0123456789abcdef.tmp", "left by a killed refresh");
  WriteAll(stem + ".json.0123456789abcdef.tmp", "left by a killed refresh");
  ASSERT_TRUE(RefreshSession("p", {{"K", "w"}}));
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Dir())) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{Id("p") + ".json", Id("p") + ".key", Id("p") + ".lock"}));
  EXPECT_EQ((**LoadSession("p")).at("K"), "w");
}

TEST_F(SessionStore, RefreshKeepsExpiryAndReplacesContentsAndKey) {
  EXPECT_TRUE(RefreshSession("none", {{"K", "v"}}));
  EXPECT_FALSE(platform::Exists(Dir() + Id("none") + ".json"));

  auto expires = CreateSession("p", {{"K", "old"}}, 2h);
  ASSERT_TRUE(expires);
  std::string old_key = ReadAll(Dir() + Id("p") + ".key");
  ASSERT_TRUE(RefreshSession("p", {{"K", "new"}, {"L", "2"}}));
  EXPECT_EQ(SessionInfo("p").expires, *expires);
  EXPECT_NE(ReadAll(Dir() + Id("p") + ".key"), old_key);
  EXPECT_EQ((**LoadSession("p")).at("K"), "new");
  EXPECT_EQ(Mode(Dir() + Id("p") + ".json"), 0600u);
  EXPECT_EQ(Mode(Dir() + Id("p") + ".key"), 0600u);
}

// "The expiry instant itself is valid": with the clock stopped on that
// second the session serves, one nanosecond later it is gone.
TEST_F(SessionStore, ValidAtItsExpirySecondAndNotAfter) {
  auto expires = CreateSession("p", {{"K", "v"}}, 1h);
  ASSERT_TRUE(expires);
  Clocked stopped;
  stopped.at = *expires;
  EXPECT_TRUE(SessionInfo("p", stopped).active);
  auto at = LoadSession("p", stopped);
  ASSERT_TRUE(at && *at) << "refused at its own expiry second";
  EXPECT_EQ((**at).at("K"), "v");

  stopped.at = *expires + 1ns;
  EXPECT_FALSE(SessionInfo("p", stopped).active);
  EXPECT_FALSE(platform::Exists(Dir() + Id("p") + ".json"));
}

// Expiry times beyond the clock's range keep their meaning: an ancient one
// is past, a distant one lasts, and refreshing it neither overflows nor
// brings it nearer than the clock's own end.
TEST_F(SessionStore, ExpiryBeyondTheClocksRange) {
  struct Case {
    std::string expires;
    bool active;
  } cases[] = {
      {"1600-01-01T00:00:00Z", false},
      {"0000-01-01T00:00:00+23:59", false},
      {"1677-09-21T00:12:44Z", false},
      {"2262-04-11T23:47:16Z", true},
      {"9999-12-31T23:59:59Z", true},
      {"9999-12-31T23:59:59.999999999-23:59", true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(CreateSession("p", {{"K", "old"}}, 1h));
    SetExpires("p", c.expires);
    EXPECT_EQ(SessionInfo("p").active, c.active) << c.expires;
    if (!c.active) {
      EXPECT_FALSE(platform::Exists(Dir() + Id("p") + ".json")) << c.expires;
      continue;
    }
    ASSERT_TRUE(RefreshSession("p", {{"K", "new"}})) << c.expires;
    auto loaded = LoadSession("p");
    ASSERT_TRUE(loaded && *loaded) << c.expires;
    EXPECT_EQ((**loaded).at("K"), "new") << c.expires;
    EXPECT_GT(SessionInfo("p").expires, platform::Now() + 200 * 365 * 24h) << c.expires;
  }
}

TEST_F(SessionStore, DeleteAndCaseSeparatedProjects) {
  EXPECT_TRUE(DeleteSession("never-opened"));
  ASSERT_TRUE(CreateSession("App", {{"K", "upper"}}, 1h));
  ASSERT_TRUE(CreateSession("app", {{"K", "lower"}}, 1h));
  EXPECT_EQ((**LoadSession("App")).at("K"), "upper");
  EXPECT_EQ((**LoadSession("app")).at("K"), "lower");
  EXPECT_TRUE(DeleteSession("App"));
  EXPECT_FALSE(*LoadSession("App"));
  EXPECT_TRUE(*LoadSession("app"));
}

TEST_F(SessionStore, ConcurrentRefreshesNeverPairAFileWithAnotherKey) {
  ASSERT_TRUE(CreateSession("p", {{"K", "0"}}, 1h));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(RefreshSession("p", {{"K", std::to_string(t)}}));
    });
  }
  for (auto& t : threads) t.join();
  auto loaded = LoadSession("p");
  ASSERT_TRUE(loaded && *loaded) << "the two files came from different sessions";
}

TEST_F(SessionStore, FailedKeyStoreLeavesNoSessionFile) {
  SessionEnv failing;
  failing.keys.store = [](const SessionOf&, std::string_view) -> Status { return Fail("no store"); };
  auto r = CreateSession("p", {}, 1h, failing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "storing session secret: no store");
  EXPECT_FALSE(platform::Exists(Dir() + Id("p") + ".json"));
}

TEST(Audit, HashAndLineFormat) {
  EXPECT_EQ(HashName("abc"), "ba7816bf8f01");
  TempHome home;
  ::setenv("TZ", "America/New_York", 1);
  Audit(AuditAction::kDeleteSecret, "project=" + HashName("p") + " key=" + HashName("K"));
  Audit(AuditAction::kRestore, "src=a dst=b");
  std::string log = ReadAll(home.Join(".sorvane/audit.log"));
  EXPECT_THAT(log, ::testing::MatchesRegex(
                       "[0-9-]{10}T[0-9:]{8}Z\tdelete-secret\tproject=[0-9a-f]{12} key=[0-9a-f]{12}\n"
                       "[0-9-]{10}T[0-9:]{8}Z\trestore\tsrc=a dst=b\n"));
  struct stat st {};
  ::stat(home.Join(".sorvane/audit.log").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// One call, one line: control characters are escaped, nothing else changes.
TEST(Audit, DetailsCannotBreakTheLine) {
  struct Case {
    std::string detail, written;
  } cases[] = {
      {"src=/home/a b/\\x.json dst=caf\xC3\xA9", "src=/home/a b/\\x.json dst=caf\xC3\xA9"},
      {"src=a\n2025-01-01T00:00:00Z\tpasswd-change\tforged",
       "src=a\\n2025-01-01T00:00:00Z\\tpasswd-change\\tforged"},
      {"cr\r nul" + std::string(1, '\0') + " esc\x1b[2J del\x7f",
       "cr\\x0d nul\\x00 esc\\x1b[2J del\\x7f"},
      {"csi\xC2\x9B" "31m nel\xC2\x85 nbsp\xC2\xA0", "csi\\xc2\\x9b31m nel\\xc2\\x85 nbsp\xC2\xA0"},
      {"bad\xFF\xC2", "bad\xFF\xC2"},
  };
  for (const auto& c : cases) {
    TempHome home;
    Audit(AuditAction::kRestore, c.detail);
    std::string log = ReadAll(home.Join(".sorvane/audit.log"));
    ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(log.substr(log.find("\trestore\t")), "\trestore\t" + c.written + "\n");
  }
}

TEST(Audit, SilentWhenTheLogCannotBeWritten) {
  TempHome home;
  WriteAll(home.Join(".sorvane"), "a file where the directory belongs");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(Audit(AuditAction::kRestore, "x"));
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "");
  EXPECT_EQ(ReadAll(home.Join(".sorvane")), "a file where the directory belongs");
}

}  // namespace
}  // namespace sv::vault
