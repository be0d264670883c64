// Cloud sync with writers in several processes and a slow network: no
// change reported saved is lost, locally or in the store. Real processes
// against the project's own sync server, started at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "e2e/harness.hpp"
#include "support/sync_server.hpp"
#include "util/json.hpp"

namespace sv::e2e {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using sv::testing::SyncServer;

const std::pair<std::string, std::string> kAsk = {"Master password: ", "pw"};
const std::string kLocalChanges =
    "cloud sync: local changes not yet in the store; not pulled (sv cloud push sends them)\n";
const std::string kBothChanged =
    "cloud sync: the local vault and the store both changed since the last sync; not pulled "
    "(sv cloud pull replaces the local file, keeping a copy of it; sv cloud push replaces the "
    "store's copy)\n";

void WriteConfig(const Sandbox& box, const std::string& url) {
  box.WriteFile(box.Home() + "/.sorvane/cloud.json",
                Json{{"url", url}, {"store_id", "s1"}, {"token", "sx_1"}}.dump());
}

std::vector<std::string> Keys(const Sandbox& box) {
  auto r = RunSv(box, {"-p", "app", "list"}, {kAsk});
  EXPECT_EQ(r.status, 0) << r.screen;
  std::vector<std::string> keys;
  for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
    keys.push_back(r.out.substr(at, end - at));
  }
  return keys;
}

size_t Uploads(SyncServer& server) {
  size_t n = 0;
  for (const auto& seen : server.Requests()) n += seen.method == "PUT";
  return n;
}

// A vault with K0 in step with the store, sync configured.
class SyncRace : public ::testing::Test {
 protected:
  SyncRace() {
    server.AddStore({"s1", "Only", "sx_1", 0});
    CreateVault(box, "pw", "app", "K0", "0");
    WriteConfig(box, server.URL());
    auto pushed = RunSv(box, {"cloud", "push"});
    EXPECT_EQ(pushed.status, 0) << pushed.screen;
  }

  // The store's copy is the local file, whole.
  void ExpectStoreHoldsTheLocalFile() {
    EXPECT_EQ(server.Get("s1").file, box.ReadFile(box.VaultPath()));
  }

  Sandbox box;
  SyncServer server;
};

TEST_F(SyncRace, SetWhileAnUploadIsInFlightLosesNothing) {
  server.upload_delay_ms = 1500;
  const size_t before = Uploads(server);
  Process a(box, {"-p", "app", "set", "A", "a"});
  ASSERT_TRUE(a.Expect("Master password: "));
  a.Send("pw");
  // A's upload is at the server, and slow: B starts now.
  for (int i = 0; i < 600 && Uploads(server) == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(Uploads(server), before) << a.Screen();
  Process b(box, {"-p", "app", "set", "B", "b"});
  ASSERT_TRUE(b.Expect("Master password: ", std::chrono::seconds(30))) << b.Screen();
  b.Send("pw");
  EXPECT_EQ(a.Wait(std::chrono::seconds(60)), 0) << a.Screen();
  EXPECT_EQ(b.Wait(std::chrono::seconds(60)), 0) << b.Screen();
  EXPECT_THAT(a.Stderr() + b.Stderr(), Not(HasSubstr("cloud sync:")));

  server.upload_delay_ms = 0;
  EXPECT_THAT(Keys(box), ElementsAreArray({"A", "B", "K0"}));
  ExpectStoreHoldsTheLocalFile();
}

class ConcurrentSetsWithSync : public SyncRace, public ::testing::WithParamInterface<int> {};

TEST_P(ConcurrentSetsWithSync, LoseNothingLocallyOrInTheStore) {
  const int n = GetParam();
  server.upload_delay_ms = 500;
  server.upload_jitter = true;
  std::vector<std::unique_ptr<Process>> sets;
  auto start_wave = [&](int from, int to) {
    const size_t first = sets.size();
    for (int i = from; i <= to; ++i) {
      sets.push_back(std::make_unique<Process>(
          box, std::vector<std::string>{"-p", "app", "set", "K" + std::to_string(i), "v"}));
    }
    // All of a wave at the prompt before any answer, so they save on top
    // of each other.
    for (size_t i = first; i < sets.size(); ++i) {
      ASSERT_TRUE(sets[i]->Expect("Master password: ", std::chrono::seconds(60))) << sets[i]->Screen();
    }
    for (size_t i = first; i < sets.size(); ++i) sets[i]->Send("pw");
  };
  // The second wave starts, and pulls, while the first wave's uploads are
  // in flight.
  const size_t before = Uploads(server);
  start_wave(1, n / 2);
  for (int i = 0; i < 600 && Uploads(server) == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(Uploads(server), before);
  start_wave(n / 2 + 1, n);
  for (auto& p : sets) {
    EXPECT_EQ(p->Wait(std::chrono::seconds(100)), 0) << p->Screen();
    // A pull may find a save of the first wave not yet pushed and say so;
    // nothing fails.
    EXPECT_THAT(p->Stderr(), Not(HasSubstr("failed"))) << p->Screen();
  }

  server.upload_delay_ms = 0;
  std::vector<std::string> want;
  for (int i = 0; i <= n; ++i) want.push_back("K" + std::to_string(i));
  std::sort(want.begin(), want.end());
  EXPECT_THAT(Keys(box), ElementsAreArray(want));
  ExpectStoreHoldsTheLocalFile();
}

INSTANTIATE_TEST_SUITE_P(Ways, ConcurrentSetsWithSync, ::testing::Values(2, 4, 8));

TEST_F(SyncRace, OfflineChangeSurvivesTheNextCommandsAndReachesTheStore) {
  // Offline: the server is out of reach while B is set.
  int gone_port;
  {
    SyncServer gone;
    gone_port = gone.Port();
  }
  WriteConfig(box, "http://127.0.0.1:" + std::to_string(gone_port));
  auto offline = RunSv(box, {"-p", "app", "set", "B", "b"}, {kAsk});
  ASSERT_EQ(offline.status, 0) << offline.screen;
  EXPECT_THAT(offline.err, HasSubstr("cloud sync: push failed: "));

  // Back online, the next command keeps the change and says why.
  WriteConfig(box, server.URL());
  auto get = RunSv(box, {"-p", "app", "get", "B"}, {kAsk});
  ASSERT_EQ(get.status, 0) << get.screen;
  EXPECT_EQ(get.out, "b");
  EXPECT_THAT(get.err, HasSubstr(kLocalChanges));

  // The next push sends it; then the two are in step again.
  auto set = RunSv(box, {"-p", "app", "set", "C", "c"}, {kAsk});
  ASSERT_EQ(set.status, 0) << set.screen;
  EXPECT_THAT(set.err, HasSubstr(kLocalChanges));
  ExpectStoreHoldsTheLocalFile();
  auto quiet = RunSv(box, {"-p", "app", "get", "B"}, {kAsk});
  EXPECT_EQ(quiet.out, "b");
  EXPECT_THAT(quiet.err, Not(HasSubstr("cloud sync:")));
  EXPECT_THAT(Keys(box), ElementsAreArray({"B", "C", "K0"}));
}

TEST_F(SyncRace, ChangesOnBothSidesAreNeitherPulledNorLost) {
  // Another machine's push lands while this one has a change of its own.
  Sandbox other;
  CreateVault(other, "pw", "app", "ELSEWHERE", "1");
  const std::string theirs = other.ReadFile(other.VaultPath());
  server.Force("PUT sync", SyncServer::Answer{503, "down\n"});
  ASSERT_EQ(RunSv(box, {"-p", "app", "set", "MINE", "1"}, {kAsk}).status, 0);
  server.Force("PUT sync", std::nullopt);
  server.SetFile("s1", theirs);

  auto get = RunSv(box, {"-p", "app", "get", "MINE"}, {kAsk});
  ASSERT_EQ(get.status, 0) << get.screen;
  EXPECT_EQ(get.out, "1");
  EXPECT_THAT(get.err, HasSubstr(kBothChanged));
  EXPECT_EQ(server.Get("s1").file, theirs);

  // A save here does not push over the other machine's copy either.
  auto set = RunSv(box, {"-p", "app", "set", "MORE", "2"}, {kAsk});
  ASSERT_EQ(set.status, 0) << set.screen;
  EXPECT_THAT(set.err, HasSubstr("cloud sync: the store changed since the last sync; not pushed (sv cloud pull "
                                 "replaces the local file, keeping a copy of it; sv cloud push replaces the "
                                 "store's copy)\n"));
  EXPECT_EQ(server.Get("s1").file, theirs);

  // The explicit pull takes the store's copy and keeps the local one.
  auto pull = RunSv(box, {"cloud", "pull"});
  ASSERT_EQ(pull.status, 0) << pull.screen;
  EXPECT_THAT(pull.err, HasSubstr("Previous local vault saved to "));
  EXPECT_EQ(box.ReadFile(box.VaultPath()), theirs);
}

}  // namespace
}  // namespace sv::e2e
