/*
 * Tests the cloud sync client against a local SyncServer, which records each request and can be
 * forced to give set answers, and against a self-signed TLS server for certificate checks. The
 * fixture gives each test a temporary home with the vault path under it and a config for store
 * st-1 whose URL carries extra trailing slashes. Push uploads the vault as base64 inside JSON,
 * GetSyncInfo reads the store's record, and Pull downloads it, backing up a differing local file.
 * AutoPull and AutoPush read their config from the home and report rather than fail, and a
 * cloud.synced file holds the hash last pushed or pulled, which AutoPull uses to decide whether it
 * may replace a local file.
 */
#include "vault/cloud_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "platform/files.hpp"
#include "platform/http.hpp"
#include "support/sync_server.hpp"
#include "support/temp_home.hpp"
#include "support/tls_server.hpp"
#include "util/encoding.hpp"
#include "util/text.hpp"

namespace sv::vault {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using sv::testing::ReadAll;
using sv::testing::SelfSignedServer;
using sv::testing::SyncServer;
using sv::testing::TempHome;
using sv::testing::WriteAll;

// The two vault texts differ only in salt, so a test can tell which side a file came from.
const std::string kLocal = R"({"version":1,"salt":"local"})";
const std::string kCloud = R"({"version":1,"salt":"cloud"})";

// Returns a path's permission bits; a failed stat leaves st zeroed, so a missing path reads as 0.
unsigned Mode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

class CloudClient : public ::testing::Test {
 protected:
  CloudClient() {
    // Registers store st-1 with token sx_1, the same pair the fixture's config uses.
    server.AddStore({"st-1", "Personal", "sx_1"});
    // Trailing slashes as a user might type them; the address has one "/".
    config = {server.URL() + "//", "st-1", "sx_1"};
    vault = home.Join(".sorvane/vault.json");
  }

  // Names in the backups directory, or an empty list when it cannot be listed, as before any
  // backup exists.
  std::vector<std::string> Backups() {
    auto names = platform::ListDir(home.Join(".sorvane/backups"));
    return names ? *names : std::vector<std::string>{};
  }

  TempHome home;
  SyncServer server;
  CloudConfig config;
  std::string vault;
};

// SyncAddress reduces the base URL's trailing slashes to one and appends the sync path. It
// percent-escapes every character of the store id outside letters, digits and -._~, including the
// dots of "..", so the id stays a single path segment.
TEST(CloudAddress, OneSlashBeforeApiAndAnEscapedStoreId) {
  struct Case {
    std::string url, id, address;
  } cases[] = {
      {"https://tw.example.com", "abc", "https://tw.example.com/api/v1/sorvane/sync/abc/"},
      {"https://tw.example.com///", "abc", "https://tw.example.com/api/v1/sorvane/sync/abc/"},
      {"https://h/git/", "a.b-c_d~9", "https://h/git/api/v1/sorvane/sync/a.b-c_d~9/"},
      {"https://h", "a/b?c#d", "https://h/api/v1/sorvane/sync/a%2Fb%3Fc%23d/"},
      {"https://h", "..", "https://h/api/v1/sorvane/sync/%2E%2E/"},
  };
  for (const auto& c : cases) EXPECT_EQ(SyncAddress({c.url, c.id, "t"}), c.address);
}

// LocalHash gives SHA-256 as 64 lowercase hex digits; these inputs are the standard test vectors.
TEST(CloudHash, LowercaseHexSha256) {
  EXPECT_EQ(LocalHash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(LocalHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(CloudClient, PushUploadsTheFileAndStatusReportsIt) {
  WriteAll(vault, kLocal);
  ASSERT_TRUE(Push(config, vault));
  EXPECT_EQ(server.Get("st-1").file, kLocal);

  auto info = GetSyncInfo(config);
  ASSERT_TRUE(info) << info.error().Text();
  EXPECT_EQ(info->version, 1);
  EXPECT_EQ(info->hash, LocalHash(kLocal));
  EXPECT_EQ(info->updated_at, "2024-05-01T13:45:00Z");

  // Exactly two requests arrive: the PUT whose body is {"data": base64 of the file}, then the GET.
  // Both use the store's path without the doubled slash of config.url, the bearer token, and a
  // JSON content type.
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "PUT");
  EXPECT_EQ(seen[0].body, "{\"data\":\"" + Base64Encode(kLocal) + "\"}");
  EXPECT_EQ(seen[1].method, "GET");
  for (const auto& s : seen) {
    EXPECT_EQ(s.path, "/api/v1/sorvane/sync/st-1/");
    EXPECT_EQ(s.authorization, "Bearer sx_1");
    EXPECT_EQ(s.content_type, "application/json");
  }
}

// A vault that does not exist is not an error for Push, and no request is made.
TEST_F(CloudClient, PushOfAMissingVaultContactsNobody) {
  EXPECT_TRUE(Push(config, vault));
  EXPECT_TRUE(server.Requests().empty());
}

// Any status other than the one Push expects is an error, 201 included. The error carries the
// status and the body, trimmed of surrounding space, with the escape byte shown as ? while the
// inner newline stays.
TEST_F(CloudClient, PushRefusalCarriesStatusAndTrimmedBody) {
  WriteAll(vault, kLocal);
  struct Case {
    int status;
    std::string body, error;
  } cases[] = {
      {409, "conflict\n", "cloud push: server returned 409: conflict"},
      {500, "  <h1>down</h1>\n\x1b[2J  ", "cloud push: server returned 500: <h1>down</h1>\n?[2J"},
      {201, "", "cloud push: server returned 201: "},
  };
  for (const auto& c : cases) {
    server.Force("PUT sync", SyncServer::Answer{c.status, c.body});
    auto pushed = Push(config, vault);
    ASSERT_FALSE(pushed);
    EXPECT_EQ(pushed.error().Text(), c.error);
  }
}

// GetSyncInfo errors give the status but not the body. Decode errors name the JSON field and type,
// and an overflowing number comes back as the general reader's parse error with its place;
// StartsWith leaves the rest of a non-JSON error open.
TEST_F(CloudClient, SyncInfoFailures) {
  struct Case {
    SyncServer::Answer answer;
    std::string error;
  } cases[] = {
      {{500, "oops"}, "cloud: server returned 500"},
      {{401, ""}, "cloud: server returned 401"},
      {{200, "<html>"}, "cloud: decode response: "},
      {{200, R"({"version":"3"})"},
       "cloud: decode response: json: cannot unmarshal string into field \"version\" of type int64"},
      {{200, R"({"version":1.5})"},
       "cloud: decode response: json: cannot unmarshal number into field \"version\" of type int64"},
      {{200, R"({"version":1e999})"},
       "cloud: decode response: parse error at line 1, column 16: number overflow parsing '1e999'"},
  };
  for (const auto& c : cases) {
    server.Force("GET sync", c.answer);
    auto info = GetSyncInfo(config);
    ASSERT_FALSE(info) << c.answer.body;
    EXPECT_THAT(info.error().Text(), StartsWith(c.error));
  }
}

TEST_F(CloudClient, UnreachableServerAndBadAddresses) {
  int port;
  {
    SyncServer gone;
    // The port is read from a server that is destroyed at the end of this block, so the GET below
    // finds nothing listening there.
    port = gone.Port();
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  auto info = GetSyncInfo({base, "st-1", "t"});
  ASSERT_FALSE(info);
  EXPECT_THAT(info.error().Text(),
              StartsWith("cloud: Get \"" + base + "/api/v1/sorvane/sync/st-1/\": "));

  // A URL without a scheme is requested as given and fails as an unsupported empty scheme.
  auto scheme = Pull({"tarnwick.example.com", "s", "t"}, vault);
  ASSERT_FALSE(scheme);
  EXPECT_EQ(scheme.error().Text(),
            "cloud pull: Get \"tarnwick.example.com/api/v1/sorvane/sync/s/\": unsupported "
            "protocol scheme \"\"");

  // A request that cannot be built is returned as it is.
  auto bad = GetSyncInfo({"http://h:99999999", "s", "t"});
  // A port beyond 65535 fails while the request is being built, so the error is the URL parse
  // error, with no cloud prefix.
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().Text(), StartsWith("parse \"http://h:99999999/api"));
}

// The client takes the store's address as the one place its token may go:
// a redirect is an answer like any other, reported and not followed.
TEST_F(CloudClient, RedirectsAreReportedNeverFollowed) {
  // A second server holds a different file under the same store and token, so a followed redirect
  // would either send the token there or bring kCloud back.
  SyncServer elsewhere;
  elsewhere.AddStore({"st-1", "Personal", "sx_1"});
  elsewhere.SetFile("st-1", kCloud);
  const std::string target = elsewhere.URL() + "/api/v1/sorvane/sync/st-1/";
  for (const char* route : {"GET sync", "PUT sync"}) {
    server.Force(route, SyncServer::Answer{302, "", false, target});
  }
  WriteAll(vault, kLocal);

  auto info = GetSyncInfo(config);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().Text(), "cloud: server returned 302");
  auto pulled = Pull(config, vault);
  ASSERT_FALSE(pulled);
  EXPECT_EQ(pulled.error().Text(), "cloud pull: server returned 302");
  auto pushed = Push(config, vault);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().Text(), "cloud push: server returned 302: ");

  // One request per call reached the first server and none reached the second; the local vault and
  // the other store are both unchanged.
  EXPECT_EQ(server.Requests().size(), 3u);
  EXPECT_TRUE(elsewhere.Requests().empty()) << "a redirect was followed";
  EXPECT_EQ(ReadAll(vault), kLocal);
  EXPECT_EQ(elsewhere.Get("st-1").file, kCloud);
}

// A server whose certificate nobody vouches for gets no request: the
// handshake fails before the token is sent, for every call.
TEST_F(CloudClient, UntrustedCertificateIsRefused) {
  SelfSignedServer tls;
  httplib::SSLClient probe("127.0.0.1", tls.Port());
  // Verification is off for this probe only, to confirm that the server answers over TLS at all,
  // so any later failure can only come from the certificate; the count taken afterwards is the
  // baseline.
  probe.enable_server_certificate_verification(false);
  auto answer = probe.Get("/");
  ASSERT_TRUE(answer) << "the test server does not speak TLS";
  ASSERT_EQ(answer->status, 200);
  const int before = tls.Requests();

  config = {tls.URL(), "st-1", "sx_1"};
  const std::string address = tls.URL() + "/api/v1/sorvane/sync/st-1/";
  WriteAll(vault, kLocal);
  auto info = GetSyncInfo(config);
  ASSERT_FALSE(info);
  EXPECT_THAT(info.error().Text(), StartsWith("cloud: Get \"" + address + "\": "));
  EXPECT_THAT(info.error().Text(), HasSubstr("certificate"));
  auto pulled = Pull(config, vault);
  ASSERT_FALSE(pulled);
  EXPECT_THAT(pulled.error().Text(), StartsWith("cloud pull: Get \"" + address + "\": "));
  EXPECT_THAT(pulled.error().Text(), HasSubstr("certificate"));
  auto pushed = Push(config, vault);
  ASSERT_FALSE(pushed);
  EXPECT_THAT(pushed.error().Text(), StartsWith("cloud push: Put \"" + address + "\": "));
  EXPECT_THAT(pushed.error().Text(), HasSubstr("certificate"));

  // No request was counted beyond the probe's, so the token never reached the untrusted server.
  EXPECT_EQ(tls.Requests(), before);
  EXPECT_EQ(ReadAll(vault), kLocal);
}

TEST_F(CloudClient, TokenThatWouldSplitHeadersIsNotSent) {
  // A token containing CR LF is refused before any request is made, so it cannot add a header.
  config.token = "sx_1\r\nX-Injected: 1";
  auto info = GetSyncInfo(config);
  ASSERT_FALSE(info);
  EXPECT_THAT(info.error().Text(), HasSubstr(": invalid header field value for \"Authorization\""));
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(CloudClient, PullOntoAMachineWithoutAVaultCreatesIt) {
  server.SetFile("st-1", kCloud);
  // With no local file, Pull writes the store's file and returns true. It creates the directory
  // with mode 0700 and the file with 0600, leaves no .cloud.tmp behind, and makes no backup
  // because nothing was replaced.
  auto replaced = Pull(config, vault);
  ASSERT_TRUE(replaced) << replaced.error().Text();
  EXPECT_TRUE(*replaced);
  EXPECT_EQ(ReadAll(vault), kCloud);
  EXPECT_EQ(Mode(vault), 0600u);
  EXPECT_EQ(Mode(home.Join(".sorvane")), 0700u);
  EXPECT_FALSE(platform::Exists(vault + ".cloud.tmp"));
  EXPECT_TRUE(Backups().empty());
}

TEST_F(CloudClient, PullFromAnEmptyStoreTouchesNothing) {
  // An empty store makes Pull return false, whether or not a local vault exists, and it neither
  // creates nor changes one.
  auto none = Pull(config, vault);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(platform::Exists(vault));

  WriteAll(vault, kLocal);
  auto kept = Pull(config, vault);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(*kept);
  EXPECT_EQ(ReadAll(vault), kLocal);
}

TEST_F(CloudClient, PullComparesTheHashExactly) {
  WriteAll(vault, kCloud);
  server.SetFile("st-1", kCloud);
  // When the store's hash equals the local file's, Pull returns false without writing.
  auto same = Pull(config, vault);
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);

  // Upper-case hex is a different hash: the file is replaced (with the same
  // bytes, so there is nothing to keep a copy of).
  server.Force("GET sync", SyncServer::Answer{
                               200, Json{{"version", 1},
                                         {"hash", ToUpper(LocalHash(kCloud))},
                                         {"data", Base64Encode(kCloud)}}
                                        .dump()});
  // The comparison is exact text, so an upper-case hash counts as different and the file is
  // rewritten. No backup is kept, because the local bytes already equal the downloaded ones.
  auto upper = Pull(config, vault);
  ASSERT_TRUE(upper);
  EXPECT_TRUE(*upper);
  EXPECT_EQ(ReadAll(vault), kCloud);
  EXPECT_TRUE(Backups().empty());
}

TEST_F(CloudClient, PullKeepsACopyOfADifferingLocalVault) {
  WriteAll(vault, kLocal);
  server.SetFile("st-1", kCloud);
  std::string kept;
  // The third argument receives the path of the backup made of the replaced local file.
  auto replaced = Pull(config, vault, &kept);
  ASSERT_TRUE(replaced) << replaced.error().Text();
  EXPECT_TRUE(*replaced);
  EXPECT_EQ(ReadAll(vault), kCloud);

  auto backups = Backups();
  ASSERT_EQ(backups.size(), 1u);
  const std::string copy = home.Join(".sorvane/backups/" + backups[0]);
  // Backups carry the vault-pre-pull- prefix and mode 0600, and kept names the same file.
  EXPECT_THAT(backups[0], StartsWith("vault-pre-pull-"));
  EXPECT_EQ(ReadAll(copy), kLocal);
  EXPECT_EQ(Mode(copy), 0600u);
  EXPECT_EQ(kept, copy);

  // A second pull within the same second keeps the first copy too.
  WriteAll(vault, kLocal + " ");
  // The second differing file gets its own backup instead of overwriting the first, even within
  // the same second.
  ASSERT_TRUE(Pull(config, vault));
  EXPECT_EQ(Backups().size(), 2u);
}

TEST_F(CloudClient, BadAnswersLeaveTheLocalVaultAlone) {
  const std::string hash = LocalHash(kCloud);
  // Builds a well-formed record with the real hash and the given data value, so only the data
  // field is wrong.
  auto record = [&](Json data) {
    return Json{{"version", 1}, {"hash", hash}, {"data", data}}.dump();
  };
  struct Case {
    SyncServer::Answer answer;
    std::string error;
  } cases[] = {
      {{404, "gone"}, "cloud pull: server returned 404"},
      {{200, "not json"}, "cloud pull: decode: "},
      {{200, "[1,2]"}, "cloud pull: decode: json: cannot unmarshal array into an object"},
      {{200, R"({"version":1,"data":"","hash":"x","updated_at":-1e999})"},
       "cloud pull: decode: parse error at line 1, column 53: number overflow parsing '-1e999'"},
      {{200, record(42)},
       "cloud pull: decode: json: cannot unmarshal number into field \"data\" of type string"},
      {{200, record(Json::object())},
       "cloud pull: decode: json: cannot unmarshal object into field \"data\" of type string"},
      {{200, record("***")}, "cloud pull: decode base64: illegal base64 data at input byte 0"},
      {{200, record("YWJj=")}, "cloud pull: decode base64: illegal base64 data at input byte 4"},
  };
  // Each bad answer fails at a different stage: status, JSON, field type, or base64. In every case
  // the local file is unchanged, no temporary file remains, and no backup is made.
  WriteAll(vault, kLocal);
  for (const auto& c : cases) {
    server.Force("GET sync", c.answer);
    auto pulled = Pull(config, vault);
    ASSERT_FALSE(pulled) << c.answer.body;
    EXPECT_THAT(pulled.error().Text(), StartsWith(c.error));
    EXPECT_EQ(ReadAll(vault), kLocal);
    EXPECT_FALSE(platform::Exists(vault + ".cloud.tmp"));
  }
  EXPECT_TRUE(Backups().empty());
}

TEST_F(CloudClient, Base64WrappedInLinesIsAccepted) {
  std::string encoded = Base64Encode(kCloud);
  // A CR LF inserted after eight characters must not break decoding. No local vault exists, so the
  // unmatched hash "x" does not matter and the decoded file is written.
  encoded.insert(8, "\r\n");
  server.Force("GET sync", SyncServer::Answer{
                               200, Json{{"version", 2}, {"hash", "x"}, {"data", encoded}}.dump()});
  auto replaced = Pull(config, vault);
  ASSERT_TRUE(replaced) << replaced.error().Text();
  EXPECT_EQ(ReadAll(vault), kCloud);
}

TEST_F(CloudClient, HangingServerIsCutOffByTheTimeLimit) {
  WriteAll(vault, kLocal);
  // These forced answers never reply. With a 200 ms limit, each call fails with a timeout message
  // that starts with its method, and the local vault stays as it was.
  server.Force("GET sync", SyncServer::Answer{.hang = true});
  server.Force("PUT sync", SyncServer::Answer{.hang = true});
  const SyncOptions quick{.time_limit = std::chrono::milliseconds(200)};
  auto pulled = Pull(config, vault, nullptr, quick);
  auto pushed = Push(config, vault, quick);
  auto info = GetSyncInfo(config, quick);

  ASSERT_FALSE(pulled);
  EXPECT_THAT(pulled.error().Text(), StartsWith("cloud pull: Get \""));
  EXPECT_THAT(pulled.error().Text(), HasSubstr("timed out"));
  ASSERT_FALSE(pushed);
  EXPECT_THAT(pushed.error().Text(), StartsWith("cloud push: Put \""));
  ASSERT_FALSE(info);
  EXPECT_THAT(info.error().Text(), StartsWith("cloud: Get \""));
  EXPECT_EQ(ReadAll(vault), kLocal);
}

class FailingRename : public platform::FileSystemHooks {
 public:
  // Refuses only renames whose source ends in .cloud.tmp, the temporary file Pull writes before
  // moving it over the vault; every other rename proceeds.
  Status BeforeRename(const std::string& from, const std::string&) override {
    if (HasSuffix(from, ".cloud.tmp")) return Fail("rename refused");
    return {};
  }
};

TEST_F(CloudClient, FailedRenameRemovesTheTemporaryFile) {
  WriteAll(vault, kLocal);
  server.SetFile("st-1", kCloud);
  FailingRename hooks;
  ::testing::internal::CaptureStderr();
  // Standard error is captured and dropped for the duration of the pull, so any output stays out
  // of the test log.
  auto pulled = Pull(config, vault, nullptr, {.hooks = &hooks});
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(pulled);
  EXPECT_EQ(pulled.error().Text(), "cloud pull: rename: rename refused");
  EXPECT_EQ(ReadAll(vault), kLocal);
  EXPECT_FALSE(platform::Exists(vault + ".cloud.tmp"));
}

TEST_F(CloudClient, HooksDoNothingWithoutAConfiguration) {
  WriteAll(vault, kLocal);
  server.SetFile("st-1", kCloud);
  // Three homes are tried: one with no cloud.json, one with an empty token, and one whose file is
  // not JSON. None makes AutoPull or AutoPush contact the server, change the vault, or report an
  // error.
  for (std::string file : {std::string(), R"({"url":")" + server.URL() + R"(","store_id":"st-1","token":""})",
                           std::string("{not json")}) {
    if (!file.empty()) WriteAll(home.Join(".sorvane/cloud.json"), file);
    for (const SyncReport& r : {AutoPull(vault), AutoPush(vault)}) {
      EXPECT_FALSE(r.replaced) << file;
      EXPECT_FALSE(r.error) << file;
      EXPECT_EQ(r.kept_copy, "") << file;
    }
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(ReadAll(vault), kLocal);
}

TEST_F(CloudClient, HooksReportWhatHappenedAndNeverFail) {
  // SaveCloudConfig writes the config beside the vault, where AutoPull and AutoPush read it.
  ASSERT_TRUE(SaveCloudConfig(vault, config));
  server.SetFile("st-1", kCloud);

  ::testing::internal::CaptureStderr();
  auto pulled = AutoPull(vault);
  EXPECT_TRUE(pulled.replaced);
  EXPECT_FALSE(pulled.error);
  EXPECT_EQ(ReadAll(vault), kCloud);

  // A second AutoPull finds nothing to replace, and AutoPush uploads the file, raising the store's
  // version to 2.
  auto again = AutoPull(vault);
  auto pushed = AutoPush(vault);
  EXPECT_FALSE(again.replaced);
  EXPECT_FALSE(again.error || pushed.error);
  EXPECT_EQ(server.Get("st-1").version, 2);

  // With GET forced to 500 and PUT to 409, the automatic calls report the same texts as the
  // explicit ones.
  server.Force("GET sync", SyncServer::Answer{500, ""});
  server.Force("PUT sync", SyncServer::Answer{409, "stale\n"});
  auto failed_pull = AutoPull(vault);
  // An automatic push asks the store first: one it cannot ask, it leaves.
  auto unasked_push = AutoPush(vault);
  // Clearing the forced GET lets the automatic push ask the store, so it reaches the PUT and
  // reports the 409 with its trimmed body.
  server.Force("GET sync", std::nullopt);
  auto failed_push = AutoPush(vault);
  ASSERT_TRUE(failed_pull.error && unasked_push.error && failed_push.error);
  EXPECT_EQ(failed_pull.error->Text(), "cloud pull: server returned 500");
  EXPECT_EQ(unasked_push.error->Text(), "cloud push: server returned 500");
  EXPECT_EQ(failed_push.error->Text(), "cloud push: server returned 409: stale");
  EXPECT_EQ(ReadAll(vault), kCloud);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // the layer below the commands prints nothing
}


// The automatic pull replaces a local file only when it is the one last
// pushed or pulled; otherwise it leaves it and says which side changed.
TEST_F(CloudClient, AutoPullReplacesOnlyTheFileLastSynced) {
  // The fixture's own home is checked at the end to show that each case used a home of its own.
  const std::string synced_file = home.Join(".sorvane/cloud.synced");
  const std::string kOld = R"({"version":1,"salt":"old"})";
  struct Case {
    std::string name;
    std::optional<std::string> record;  // the hash last synced
    std::optional<std::string> local;   // the local file
    bool replaced;
    HeldBack held_back;
  } cases[] = {
      {"no local vault", std::nullopt, std::nullopt, true, HeldBack::kNone},
      {"local as last synced", LocalHash(kOld), kOld, true, HeldBack::kNone},
      {"local equal to the store", LocalHash(kOld), kCloud, false, HeldBack::kNone},
      {"local changed, store as last synced", LocalHash(kCloud), kLocal, false, HeldBack::kLocalChanges},
      {"both changed", LocalHash(kOld), kLocal, false, HeldBack::kBothChanged},
      {"never synced", std::nullopt, kLocal, false, HeldBack::kBothChanged},
  };
  // With no local file, or one whose hash is the record, the store's file replaces it. A local
  // file equal to the store is left alone while the record moves to its hash. A local change with
  // the store as recorded is held back as local changes. A local change where the record matches
  // neither side, or there is no record, is held back as both changed.
  for (const auto& c : cases) {
    TempHome case_home;
    const std::string case_vault = case_home.Join(".sorvane/vault.json");
    const std::string record = case_home.Join(".sorvane/cloud.synced");
    ASSERT_TRUE(SaveCloudConfig(case_vault, config));
    if (c.record) WriteAll(record, *c.record);
    if (c.local) WriteAll(case_vault, *c.local);
    server.SetFile("st-1", kCloud);

    auto report = AutoPull(case_vault);
    // The message dereferences error only when the expectation fails, that is when an error is
    // present.
    EXPECT_FALSE(report.error) << c.name << ": " << report.error->Text();
    EXPECT_EQ(report.replaced, c.replaced) << c.name;
    EXPECT_EQ(report.held_back, c.held_back) << c.name;
    EXPECT_EQ(ReadAll(case_vault), c.replaced ? kCloud : *c.local) << c.name;
    // In step with the store afterwards, or still saying what was synced.
    const bool in_step = c.replaced || c.local == kCloud;
    // The record becomes the store's hash when the file was replaced or already equal. Otherwise
    // it stays as it was, with value_or("") standing for no record.
    EXPECT_EQ(ReadAll(record), in_step ? LocalHash(kCloud) : c.record.value_or("")) << c.name;
    // The explicit pull keeps replacing whatever differs, a copy kept.
    if (!c.replaced && c.local != kCloud) {
      std::string kept;
      auto pulled = Pull(config, case_vault, &kept);
      ASSERT_TRUE(pulled && *pulled) << c.name;
      EXPECT_EQ(ReadAll(kept), *c.local) << c.name;
      EXPECT_EQ(ReadAll(record), LocalHash(kCloud)) << c.name;
    }
  }
  EXPECT_FALSE(platform::Exists(synced_file));  // each case had its own home
}

// A failed push writes no record, while a successful one writes the uploaded file's hash with mode
// 0600. After that, a local edit is held back by AutoPull, and DeleteCloudConfig removes the
// record along with the config.
TEST_F(CloudClient, PushRecordsWhatItUploadedAndResetForgetsIt) {
  ASSERT_TRUE(SaveCloudConfig(vault, config));
  const std::string record = home.Join(".sorvane/cloud.synced");
  WriteAll(vault, kLocal);
  server.Force("PUT sync", SyncServer::Answer{503, "down"});
  EXPECT_FALSE(Push(config, vault));
  EXPECT_FALSE(platform::Exists(record));  // nothing reached the store
  server.Force("PUT sync", std::nullopt);
  ASSERT_TRUE(Push(config, vault));
  EXPECT_EQ(ReadAll(record), LocalHash(kLocal));
  EXPECT_EQ(Mode(record), 0600u);
  // A change made here afterwards is held back from the next automatic pull.
  WriteAll(vault, kLocal + " ");
  EXPECT_EQ(AutoPull(vault).held_back, HeldBack::kLocalChanges);
  ASSERT_TRUE(DeleteCloudConfig(vault));
  EXPECT_FALSE(platform::Exists(record));
}

}  // namespace
}  // namespace sv::vault
