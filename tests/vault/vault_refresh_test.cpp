// Taking a failed change back, and reading a file another process replaced
// before anything is shown from memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "vault/vault.hpp"

namespace sv::vault {
namespace {

using sv::testing::TempHome;

class VaultRefresh : public ::testing::Test {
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

TEST_F(VaultRefresh, DiscardTakesBackOneChangeAndKeepsTheOthers) {
  auto v = OpenIt();
  auto set = SetSecretChange("p", "BASE", "changed");
  auto add = SetSecretChange("p", "NEW", "1");
  auto gone = DeleteProjectChange("p");
  ASSERT_TRUE(v->Apply(set));
  ASSERT_TRUE(v->Apply(add));
  v->Discard(set);
  EXPECT_EQ(v->GetAll("p"), (Secrets{{"BASE", "0"}, {"NEW", "1"}}));
  ASSERT_TRUE(v->Apply(gone));
  v->Discard(gone);
  EXPECT_EQ(v->GetAll("p"), (Secrets{{"BASE", "0"}, {"NEW", "1"}}));
  v->Discard(gone);  // no longer unsaved: nothing happens
  ASSERT_TRUE(v->Save(path, "pw"));
  EXPECT_EQ(OpenIt()->GetAll("p"), (Secrets{{"BASE", "0"}, {"NEW", "1"}}));
  // A change already saved is not taken back from under the file.
  v->Discard(add);
  EXPECT_EQ(v->GetAll("p"), (Secrets{{"BASE", "0"}, {"NEW", "1"}}));
  // The base is what was written: a later discard rebuilds on it.
  auto later = SetSecretChange("p", "LATER", "2");
  ASSERT_TRUE(v->Apply(later));
  v->Discard(later);
  EXPECT_EQ(v->GetAll("p"), (Secrets{{"BASE", "0"}, {"NEW", "1"}}));
}

TEST_F(VaultRefresh, ShowsAnotherProcessChangeWithTheUnsavedOnTop) {
  auto mine = OpenIt(), theirs = OpenIt();
  ASSERT_TRUE(mine->Refresh(path, "pw"));  // unchanged: nothing read
  theirs->Set("p", "THEIRS", "1");
  ASSERT_TRUE(theirs->Save(path, "pw"));
  mine->Set("p", "MINE", "2");  // not saved yet
  ASSERT_TRUE(mine->Refresh(path, "pw"));
  EXPECT_EQ(mine->GetAll("p"), (Secrets{{"BASE", "0"}, {"MINE", "2"}, {"THEIRS", "1"}}));
  ASSERT_TRUE(mine->Save(path, "pw"));
  EXPECT_EQ(OpenIt()->GetAll("p"), (Secrets{{"BASE", "0"}, {"MINE", "2"}, {"THEIRS", "1"}}));
}

TEST_F(VaultRefresh, AFileUnderAnotherPasswordIsRefusedAndMemoryKept) {
  auto mine = OpenIt();
  ASSERT_TRUE(OpenIt()->SaveWithNewPassword(path, "pw", "new"));
  for (int i = 0; i < 2; ++i) {  // the second time from what the first found
    auto r = mine->Refresh(path, "pw");
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().Text(), ::testing::StartsWith("another process replaced the vault: "));
  }
  EXPECT_EQ(mine->GetAll("p"), (Secrets{{"BASE", "0"}}));
}

}  // namespace
}  // namespace sv::vault
