// scan's machine-readable reports as CI reads them: JSON and SARIF 2.1.0 on
// standard output or in the report file, never a secret in the clear.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

constexpr const char* kToken = "ghp_abcdefghijklmnopqrstuvwxyz0123456789";

void WriteLeaks(const Sandbox& box) {
  box.WriteFile("repo/ci.yml", std::string("token: ") + kToken + "\n");
  box.WriteFile("repo/sub dir/app.py", "x = 1\naws = \"AKIAIOSFODNN7EXAMPLF\"\n");
  box.WriteFile("repo/clean.txt", "nothing\n");
}

TEST(ScanFormats, JsonIsOneDocumentWithRedactedSecrets) {
  Sandbox box;
  WriteLeaks(box);
  auto r = RunSv(box, {"scan", "--format", "json", "repo"});
  EXPECT_EQ(r.status, 1) << r.screen;
  EXPECT_THAT(r.out, Not(HasSubstr(kToken)));
  Json doc = Json::parse(r.out);
  EXPECT_EQ(doc["files_scanned"], 3);
  ASSERT_EQ(doc["findings"].size(), 2u);
  const Json& first = doc["findings"][0];
  EXPECT_EQ(first["file"], "repo/ci.yml");
  EXPECT_EQ(first["line"], 1);
  EXPECT_EQ(first["column"], 8);
  EXPECT_EQ(first["rule"], "github-pat");
  EXPECT_EQ(first["severity"], "HIGH");
  EXPECT_EQ(first["secret"], "ghp_ab********************\u2026");
  EXPECT_EQ(doc["findings"][1]["file"], "repo/sub dir/app.py");
  EXPECT_EQ(doc["findings"][1]["line"], 2);

  auto clean = RunSv(box, {"scan", "--format", "json", "repo/clean.txt"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(Json::parse(clean.out), Json::parse(R"({"findings": [], "files_scanned": 1})"));
}

TEST(ScanFormats, SarifHasTheRequiredPropertiesOf210) {
  Sandbox box;
  WriteLeaks(box);
  auto r = RunSv(box, {"scan", "--format", "sarif", "repo"});
  EXPECT_EQ(r.status, 1) << r.screen;
  EXPECT_THAT(r.out, Not(HasSubstr(kToken)));
  Json log = Json::parse(r.out);
  EXPECT_EQ(log["version"], "2.1.0");
  ASSERT_EQ(log["runs"].size(), 1u);
  const Json& run = log["runs"][0];
  const Json& driver = run["tool"]["driver"];
  EXPECT_EQ(driver["name"], "sv");
  ASSERT_TRUE(driver["rules"].is_array());
  EXPECT_EQ(driver["rules"].size(), 115u);
  for (const Json& rule : driver["rules"]) {
    EXPECT_TRUE(rule["id"].is_string());
    EXPECT_TRUE(rule["name"].is_string());
    EXPECT_TRUE(rule["properties"]["group"].is_number_integer());
    EXPECT_TRUE(rule["properties"]["severity"].is_string());
  }
  ASSERT_EQ(run["results"].size(), 2u);
  for (const Json& result : run["results"]) {
    ASSERT_TRUE(result["ruleId"].is_string());
    EXPECT_EQ(driver["rules"][result["ruleIndex"].get<size_t>()]["id"], result["ruleId"]);
    EXPECT_THAT(std::string(result["level"]), ::testing::AnyOf("error", "warning", "note"));
    EXPECT_TRUE(result["message"]["text"].is_string());
    ASSERT_EQ(result["locations"].size(), 1u);
    EXPECT_TRUE(result["locations"][0]["physicalLocation"]["region"]["startLine"].is_number_integer());
  }
  const Json& second = run["results"][1]["locations"][0]["physicalLocation"];
  EXPECT_EQ(second["artifactLocation"]["uri"], "repo/sub%20dir/app.py");
  EXPECT_EQ(second["region"]["startLine"], 2);
  EXPECT_EQ(second["region"]["startColumn"], 8);
}

TEST(ScanFormats, TheReportFileTakesTheFormatAndIsPrivate) {
  Sandbox box;
  WriteLeaks(box);
  auto r = RunSv(box, {"scan", "--format", "sarif", "--report", "out.sarif", "repo"});
  EXPECT_EQ(r.status, 1) << r.screen;
  EXPECT_EQ(r.err, "Report saved to out.sarif\n");
  EXPECT_EQ(box.ReadFile("out.sarif"), r.out);
  struct stat st {};
  ::stat(box.Path("out.sarif").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The vault file, the default one or another named by --vault, is no
  // place for a report.
  CreateVault(box, "pw", "app", "K", "v");
  box.WriteFile("other/v.json", box.ReadFile(box.VaultPath()));
  const std::string vault_bytes = box.ReadFile(box.VaultPath());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"scan", "--report", box.VaultPath(), "repo"},
        std::vector<std::string>{"--vault", "other/v.json", "scan", "--report", "other/../other/v.json", "repo"}}) {
    auto over_vault = RunSv(box, args);
    EXPECT_EQ(over_vault.status, 1) << over_vault.screen;
    EXPECT_THAT(over_vault.err, ::testing::HasSubstr("Error: writing report: " + args[args.size() - 2] +
                                                     " is the vault file\n"));
  }
  EXPECT_EQ(box.ReadFile(box.VaultPath()), vault_bytes);
  EXPECT_EQ(box.ReadFile("other/v.json"), vault_bytes);
}

TEST(ScanFormats, AnUnknownFormatIsRefusedBeforeScanning) {
  Sandbox box;
  WriteLeaks(box);
  auto r = RunSv(box, {"scan", "--format", "xml", "--report", "out.txt", "repo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: invalid format \"xml\": want text, json or sarif"));
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(box.Exists("out.txt"));
}

}  // namespace
}  // namespace sv::e2e
