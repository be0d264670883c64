// Writers in several processes at once on one vault: no change is lost, and
// a new master password is never undone by a writer that opened before it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

const std::pair<std::string, std::string> kAsk = {"Master password: ", "pw"};

std::vector<std::string> Keys(const Sandbox& box, const std::string& password = "pw") {
  auto r = RunSv(box, {"-p", "app", "list", "--json"}, {{"Master password: ", password}});
  EXPECT_EQ(r.status, 0) << r.screen;
  std::vector<std::string> keys;
  for (size_t at = r.out.find('"'); at != std::string::npos; at = r.out.find('"', at + 1)) {
    size_t end = r.out.find('"', at + 1);
    keys.push_back(r.out.substr(at + 1, end - at - 1));
    at = end;
  }
  return keys;
}

std::unique_ptr<Process> Hold(const Sandbox& box, const std::string& password, const std::string& key) {
  Options opts;
  opts.program = SV_HOLD_VAULT;
  auto p = std::make_unique<Process>(
      box, std::vector<std::string>{box.VaultPath(), password, "app", key, "held"}, opts);
  EXPECT_TRUE(p->Expect("opened\n"));
  return p;
}

TEST(ConcurrentWriters, EverySetStartedAtOnceEndsUpInTheVault) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K0", "0");
  constexpr int kWriters = 6;
  std::vector<std::unique_ptr<Process>> sets;
  for (int i = 1; i <= kWriters; ++i) {
    sets.push_back(std::make_unique<Process>(
        box, std::vector<std::string>{"-p", "app", "set", "K" + std::to_string(i), "v"}));
  }
  // Every process is past its start and at the prompt before any answer is
  // typed, so all of them open the same vault and save on top of each other.
  for (auto& p : sets) ASSERT_TRUE(p->Expect("Master password: "));
  for (auto& p : sets) p->Send("pw");
  // Six derivations at once, then one more each for the writers that find
  // the file changed under the lock: longer than a single command takes.
  for (auto& p : sets) EXPECT_EQ(p->Wait(std::chrono::seconds(60)), 0) << p->Screen();

  std::vector<std::string> want;
  for (int i = 0; i <= kWriters; ++i) want.push_back("K" + std::to_string(i));
  EXPECT_THAT(Keys(box), ElementsAreArray(want));
}

TEST(ConcurrentWriters, SetWhileAnotherWriterHoldsTheVaultSurvivesItsSave) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K0", "0");
  auto held = Hold(box, "pw", "HELD");
  auto set = RunSv(box, {"-p", "app", "set", "CLI", "1"}, {kAsk});
  ASSERT_EQ(set.status, 0) << set.screen;
  held->Send("");
  EXPECT_TRUE(held->Expect("saved\n")) << held->Screen();
  EXPECT_EQ(held->Wait(), 0);
  EXPECT_THAT(Keys(box), ElementsAreArray({"CLI", "HELD", "K0"}));
}

TEST(ConcurrentWriters, NewMasterPasswordStaysInForceAgainstALateWriter) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K0", "0");
  auto held = Hold(box, "pw", "LATE");
  auto passwd = RunSv(box, {"passwd"}, {{"Current master password: ", "pw"},
                                        {"New master password: ", "new"},
                                        {"Confirm new password: ", "new"}});
  ASSERT_EQ(passwd.status, 0) << passwd.screen;
  ASSERT_THAT(passwd.err, HasSubstr("Master password changed.\n"));
  const std::string after_passwd = box.ReadFile(box.VaultPath());

  held->Send("");
  EXPECT_TRUE(held->Expect("Error: another process replaced the vault, nothing saved: could not "
                           "decrypt vault: invalid password or corrupted file\n"))
      << held->Screen();
  EXPECT_EQ(held->Wait(), 1);
  EXPECT_EQ(box.ReadFile(box.VaultPath()), after_passwd);
  EXPECT_THAT(Keys(box, "new"), ElementsAreArray({"K0"}));
}

}  // namespace
}  // namespace sv::e2e
