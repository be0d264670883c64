#include "cmd/secrets/project.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_home.hpp"

namespace sv::cmd {
namespace {

using sv::testing::TempHome;
using sv::testing::WriteAll;

TEST(ProjectFile, Formats) {
  TempHome home;
  struct Case {
    std::string content, name, error;
  } cases[] = {
      {"project = billing-api\n", "billing-api", ""},
      {"billing-api\n", "billing-api", ""},
      {"# comment\n\n   \nproject=from-line\nproject=ignored\n", "from-line", ""},
      {"project=\n", "", ""},
      {"project=a=b\r\n", "a=b", ""},
      {"name=thing\n", "name=thing", ""},
      {"Project=x\n", "Project=x", ""},
      {"  spaced name  ", "spaced name", ""},
      {"\xEF\xBB\xBFproject=billing-api\r\n", "billing-api", ""},  // as Notepad saves it
      {"", "", "empty .sorvane file"},
      {"# only\n\n", "", "empty .sorvane file"},
      {std::string(70000, 'x') + "\nproject=after\n", "", "empty .sorvane file"},
  };
  for (const auto& c : cases) {
    std::string path = home.Join("p/.sorvane");
    WriteAll(path, c.content);
    auto r = parseProjectFile(path);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.content;
      EXPECT_EQ(*r, c.name) << c.content;
    } else {
      ASSERT_FALSE(r) << c.content;
      EXPECT_EQ(r.error().Text(), c.error);
    }
  }
  EXPECT_FALSE(parseProjectFile(home.Join("missing/.sorvane")));

  // Neither a directory nor a FIFO is read (a FIFO would wait for a writer).
  std::filesystem::create_directories(home.Join("dir/.sorvane"));
  ASSERT_EQ(::mkfifo(home.Join("fifo").c_str(), 0600), 0);
  for (const char* rel : {"dir/.sorvane", "fifo"}) {
    auto r = parseProjectFile(home.Join(rel));
    ASSERT_FALSE(r) << rel;
    EXPECT_EQ(r.error().Text(), "read " + home.Join(rel) + ": not a regular file");
  }
  WriteAll(home.Join("big/.sorvane"), "project=big\n" + std::string(2 << 20, '#'));
  EXPECT_FALSE(parseProjectFile(home.Join("big/.sorvane")));
  WriteAll(home.Join("edge/.sorvane"), std::string(65535, 'x'));  // the longest line read
  EXPECT_EQ(parseProjectFile(home.Join("edge/.sorvane")).value_or(""), std::string(65535, 'x'));
}

TEST(ProjectFile, UpwardSearch) {
  TempHome home;
  std::string root = home.Join("code");
  std::filesystem::create_directories(root + "/repo/a/b");
  WriteAll(root + "/repo/.sorvane", "project=repo-root\n");
  EXPECT_EQ(*findProjectFile(root + "/repo/a/b"), "repo-root");  // two levels up

  std::filesystem::create_directories(root + "/repo/.git");
  WriteAll(root + "/.sorvane", "project=above-repo\n");
  std::filesystem::remove(root + "/repo/.sorvane");
  auto r = findProjectFile(root + "/repo/a");
  ASSERT_FALSE(r) << "a file above the repository root is not used";
  EXPECT_EQ(r.error().Text(), ".sorvane not found");

  WriteAll(root + "/repo/.sorvane", "");  // empty: skipped, the search goes on up to .git
  EXPECT_FALSE(findProjectFile(root + "/repo/a"));

  // A directory of that name is skipped the same way, here and further up.
  WriteAll(root + "/repo/.sorvane", "project=repo-root\n");
  std::filesystem::create_directories(root + "/repo/a/.sorvane");
  std::filesystem::create_directories(root + "/repo/a/b/.sorvane");
  EXPECT_EQ(findProjectFile(root + "/repo/a/b").value_or(""), "repo-root");

  WriteAll(home.Join(".sorvane/vault.json"), "{}");  // home's .sorvane is the data directory
  std::filesystem::create_directories(home.Join("plain/x"));
  EXPECT_FALSE(findProjectFile(home.Join("plain/x")));
}

TEST(ProjectResolution, OptionFileAndDirectoryName) {
  TempHome home;
  std::string old = std::filesystem::current_path();
  std::filesystem::create_directories(home.Join("billing-api/src"));
  EXPECT_EQ(resolveProject({.project = "  as given "}), "  as given ");
  const GlobalOptions none;

  std::filesystem::current_path(home.Join("billing-api/src"));
  EXPECT_EQ(resolveProject(none), "src");
  WriteAll(home.Join("billing-api/.sorvane"), "project=billing\n");
  EXPECT_EQ(resolveProject(none), "billing");
  std::filesystem::current_path(home.Path());
  EXPECT_EQ(resolveProject(none), std::filesystem::path(home.Path()).filename().string());
  std::filesystem::current_path(old);

  EXPECT_EQ(normalizeKeyInput("  db_password \t"), "DB_PASSWORD");
  EXPECT_EQ(normalizeKeyInput("\xC2\xA0" "api_key" "\xE3\x80\x80"), "API_KEY");  // Unicode spaces too
}

}  // namespace
}  // namespace sv::cmd
