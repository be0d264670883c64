// import end to end: real files read, keys normalised, bad entries skipped
// and counted, the vault saved once and an open session refreshed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::pair<std::string, std::string> kAsk = {"Master password: ", "pw"};

TEST(Import, StoresNormalisedKeysAndCountsWhatItSkips) {
  Sandbox box;
  CreateVault(box, "pw", "app", "KEEP", "old");
  box.WriteFile("secrets.env",
                "# exported from the old host\n"
                "export db_url=\"postgres://u:p@db/x\" # primary\n"
                "my key=1\n"
                "BINARY=\xff\xfe\n"
                "keep=new\n"
                "tags = {\n  env = \"prod\"\n}\n");
  auto r = RunSv(box, {"-p", "app", "import", "secrets.env", "--no-overwrite"}, {kAsk});
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("Skipping invalid key \"MY KEY\": name may only contain letters, "
                               "digits, underscores, hyphens, and dots\n"));
  EXPECT_THAT(r.err, HasSubstr("Skipping key \"BINARY\": value is not valid UTF-8 text\n"));
  EXPECT_THAT(r.err, HasSubstr("Imported 2 secret(s) into project \"app\" (3 skipped)\n"));

  auto list = RunSv(box, {"-p", "app", "list"}, {kAsk});
  EXPECT_EQ(list.out, "DB_URL\nENV\nKEEP\n");
  EXPECT_EQ(RunSv(box, {"-p", "app", "get", "DB_URL"}, {kAsk}).out, "postgres://u:p@db/x");
  EXPECT_EQ(RunSv(box, {"-p", "app", "get", "KEEP"}, {kAsk}).out, "old");

  // Without --no-overwrite the existing key takes the file's value.
  auto again = RunSv(box, {"-p", "app", "import", "secrets.env"}, {kAsk});
  EXPECT_THAT(again.err, HasSubstr("Imported 3 secret(s) into project \"app\" (2 skipped)\n"));
  EXPECT_EQ(RunSv(box, {"-p", "app", "get", "KEEP"}, {kAsk}).out, "new");
}

TEST(Import, DryRunShowsTheEntriesAndTouchesNothing) {
  Sandbox box;
  box.WriteFile(".env", "api_key = 'k 1'\nURL=http://h/x // c\n");
  auto r = RunSv(box, {"-p", "app", "import", ".env", "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Dry run \xE2\x80\x93 would import into project \"app\":\n  api_key=k 1\n  URL=http://h/x\n");
  EXPECT_FALSE(box.Exists(box.VaultPath()));
}

TEST(Import, UnreadableOrUselessFilesEndBeforeThePrompt) {
  Sandbox box;
  box.WriteFile("vars.json", "{\n  \"region\": \"eu\"\n}\n");
  box.MakeDir("adir");
  struct Case {
    std::string file, err;
    int status;
  } cases[] = {
      {"missing.env", "Error: opening file: open missing.env: No such file or directory\n", 1},
      {"/dev/zero", "Error: parsing file: /dev/zero is larger than 64 MiB\n", 1},
      {"adir", "Error: parsing file: read adir: Is a directory\n", 1},
      {"vars.json", "No variables found in file.\n", 0},
  };
  for (const auto& c : cases) {
    auto r = RunSv(box, {"-p", "app", "import", c.file});
    EXPECT_EQ(r.status, c.status) << c.file;
    EXPECT_THAT(r.err, ::testing::StartsWith(c.err)) << c.file;
    EXPECT_THAT(r.err, Not(HasSubstr("password: "))) << c.file;  // no prompt
  }
  EXPECT_FALSE(box.Exists(box.VaultPath()));
}

TEST(Import, RefreshesAnOpenSession) {
  Sandbox box;
  CreateVault(box, "pw", "app", "FIRST", "1");
  ASSERT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);
  box.WriteFile(".env", "SECOND=2\n");
  ASSERT_EQ(RunSv(box, {"-p", "app", "import", ".env"}, {kAsk}).status, 0);
  auto get = RunSv(box, {"-p", "app", "get", "SECOND"});  // served by the session, no prompt
  EXPECT_EQ(get.status, 0) << get.screen;
  EXPECT_EQ(get.out, "2");
}

}  // namespace
}  // namespace sv::e2e
