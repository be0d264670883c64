#include "vault/cloud_config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files.hpp"
#include "support/temp_home.hpp"
#include "vault/files.hpp"

namespace sv::vault {
namespace {

using sv::testing::ReadAll;
using sv::testing::TempHome;
using sv::testing::WriteAll;

unsigned Mode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(Files, CloudConfigSitsBesideTheVaultNamedAfterIt) {
  struct Case {
    std::string vault, config;
  } cases[] = {
      {"/h/.sorvane/vault.json", "/h/.sorvane/cloud.json"},
      {"/h/work.json", "/h/work.cloud.json"},
      {"/h/team.vault.json", "/h/team.vault.cloud.json"},
      {"/h/vault", "/h/cloud.json"},
      {"/h/Vault.json", "/h/Vault.cloud.json"},
      {"/h/vaults", "/h/vaults.cloud.json"},
      {"vault.json", "cloud.json"},
      {"dir/my.json", "dir/my.cloud.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(Files(c.vault).CloudConfig(), c.config) << c.vault;
}

TEST(CloudConfig, SavedInItsExactFormAndLoadedBack) {
  TempHome home;
  const std::string vault = home.Join("new/dir/vault.json");
  CloudConfig config{"https://tw.example.com", "store-<1>", "sx_\"quoted\"&"};
  ASSERT_TRUE(SaveCloudConfig(vault, config));

  const std::string path = home.Join("new/dir/cloud.json");
  EXPECT_EQ(ReadAll(path),
            "{\n"
            "  \"url\": \"https://tw.example.com\",\n"
            "  \"store_id\": \"store-\\u003c1\\u003e\",\n"
            "  \"token\": \"sx_\\\"quoted\\\"\\u0026\"\n"
            "}");
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Mode(home.Join("new/dir")), 0700u);
  EXPECT_FALSE(platform::Exists(path + ".tmp"));

  auto loaded = LoadCloudConfig(vault);
  ASSERT_TRUE(loaded) << loaded.error().Text();
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ((*loaded)->url, config.url);
  EXPECT_EQ((*loaded)->store_id, config.store_id);
  EXPECT_EQ((*loaded)->token, config.token);
}

TEST(CloudConfig, SaveReplacesAnOldFileAndALeftoverTemporary) {
  TempHome home;
  const std::string vault = home.Join("vault.json");
  WriteAll(home.Join("cloud.json.tmp"), "half written");
  ::chmod(home.Join("cloud.json.tmp").c_str(), 0644);
  ASSERT_TRUE(SaveCloudConfig(vault, {"https://a", "one", "t1"}));
  ASSERT_TRUE(SaveCloudConfig(vault, {"https://b", "two", "t2"}));
  auto loaded = LoadCloudConfig(vault);
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((*loaded)->store_id, "two");
  EXPECT_EQ(Mode(home.Join("cloud.json")), 0600u);
  EXPECT_FALSE(platform::Exists(home.Join("cloud.json.tmp")));
}

TEST(CloudConfig, IncompleteOrMissingFileIsNoConfiguration) {
  TempHome home;
  const std::string vault = home.Join("vault.json");
  auto missing = LoadCloudConfig(vault);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());

  for (std::string text : {R"({"url":"https://x","store_id":"s","token":""})",
                           R"({"url":"https://x","store_id":"s"})",
                           R"({"url":"","store_id":"s","token":"t"})",
                           R"({"url":"https://x","store_id":null,"token":"t"})", "null", "{}"}) {
    WriteAll(home.Join("cloud.json"), text);
    auto loaded = LoadCloudConfig(vault);
    ASSERT_TRUE(loaded) << text << ": " << loaded.error().Text();
    EXPECT_FALSE(loaded->has_value()) << text;
  }
}

TEST(CloudConfig, DamagedFileIsAParseError) {
  TempHome home;
  const std::string vault = home.Join("vault.json");
  struct Case {
    std::string text, error;
  } cases[] = {
      {"not json", ""},  // the parser's own message follows the prefix
      {"", ""},
      {R"(["https://x"])", "parse cloud config: json: cannot unmarshal array into an object"},
      {R"({"url":"https://x","store_id":7,"token":"t"})",
       "parse cloud config: json: cannot unmarshal number into field \"store_id\" of type string"},
  };
  for (const auto& c : cases) {
    WriteAll(home.Join("cloud.json"), c.text);
    auto loaded = LoadCloudConfig(vault);
    ASSERT_FALSE(loaded) << c.text;
    EXPECT_TRUE(loaded.error().Text().starts_with("parse cloud config: ")) << loaded.error().Text();
    if (!c.error.empty()) EXPECT_EQ(loaded.error().Text(), c.error);
  }
}

TEST(CloudConfig, UnreadableFileIsAReadError) {
  TempHome home;
  platform::MkdirAll(home.Join("cloud.json"), 0700);
  auto loaded = LoadCloudConfig(home.Join("vault.json"));
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().Text().starts_with("read cloud config: ")) << loaded.error().Text();
}

TEST(CloudConfig, DeleteRemovesTheFileAndToleratesItsAbsence) {
  TempHome home;
  const std::string vault = home.Join("work.json");
  ASSERT_TRUE(SaveCloudConfig(vault, {"https://a", "s", "t"}));
  ASSERT_TRUE(platform::Exists(home.Join("work.cloud.json")));
  EXPECT_TRUE(DeleteCloudConfig(vault));
  EXPECT_FALSE(platform::Exists(home.Join("work.cloud.json")));
  EXPECT_TRUE(DeleteCloudConfig(vault));
}

}  // namespace
}  // namespace sv::vault
