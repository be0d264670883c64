// Files that are not what they seem: sessions copied or used with another
// vault, vault paths that are devices, FIFOs or links.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

#include <filesystem>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::pair<std::string, std::string> kAsk = {"Master password: ", "pw"};

// SHA-256 of "q" in hexadecimal, the stem of project q's session files.
constexpr const char* kStemOfQ = "8e35c2cd3bf6641bdb0e2050b76932cbb2e6034a0ddacc1d9bea82a6ba57f7cf";

TEST(HostileSessions, CopiedOntoAnotherProjectServeNothing) {
  Sandbox box;
  CreateVault(box, "pw", "p", "SECRET", "from-p");
  ASSERT_EQ(RunSv(box, {"-p", "p", "open"}, {kAsk}).status, 0);
  const std::string dir = box.Home() + "/.sorvane/sessions/";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".json" || ext == ".key") std::filesystem::copy_file(entry.path(), dir + kStemOfQ + ext);
  }
  Process get(box, {"-p", "q", "get", "SECRET"});
  EXPECT_TRUE(get.Expect("Master password: ")) << get.Screen();  // no session for q
  get.Send("pw");
  EXPECT_EQ(get.Wait(), 1);
  EXPECT_EQ(get.Stdout(), "");
}

TEST(HostileSessions, BelongToTheVaultTheyWereOpenedFrom) {
  Sandbox box;
  CreateVault(box, "pw", "app", "DB_URL", "default-vault");
  ASSERT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);
  const std::string other = box.Path("other.json");
  auto first = RunSv(box, {"--vault", other, "-p", "app", "set", "A", "1"},
                     {{"Set master password: ", "pw2"}, {"Confirm master password: ", "pw2"}});
  ASSERT_EQ(first.status, 0) << first.screen;

  // The default vault's session neither serves nor is refreshed by the other.
  Process get(box, {"--vault", other, "-p", "app", "get", "DB_URL"});
  EXPECT_TRUE(get.Expect("Master password: ")) << get.Screen();
  get.Send("pw2");
  EXPECT_EQ(get.Wait(), 1);
  EXPECT_EQ(get.Stdout(), "");
  auto plain = RunSv(box, {"-p", "app", "get", "DB_URL"});
  EXPECT_EQ(plain.status, 0) << plain.screen;
  EXPECT_EQ(plain.out, "default-vault");

  // A session of the other vault is its own, under other file names.
  ASSERT_EQ(RunSv(box, {"--vault", other, "-p", "app", "open"}, {{"Master password: ", "pw2"}}).status, 0);
  EXPECT_EQ(RunSv(box, {"--vault", other, "-p", "app", "get", "A"}).out, "1");
  EXPECT_EQ(RunSv(box, {"-p", "app", "get", "DB_URL"}).out, "default-vault");
  // The same default vault named through a link is the default vault.
  ::symlink(box.VaultPath().c_str(), box.Path("link.json").c_str());
  EXPECT_EQ(RunSv(box, {"--vault", box.Path("link.json"), "-p", "app", "get", "DB_URL"}).out, "default-vault");
}

TEST(HostileFiles, DevicesAndFifosAsTheVaultFailAtOnce) {
  Sandbox box;
  ASSERT_EQ(::mkfifo(box.Path("fifo").c_str(), 0600), 0);
  for (std::string path : {std::string("/dev/zero"), box.Path("fifo")}) {
    auto r = RunSv(box, {"--vault", path, "-p", "app", "get", "K"}, {kAsk});
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_THAT(r.err, HasSubstr("Error: reading vault: read " + path + ": not a regular file\n")) << path;
  }
}

TEST(HostileFiles, VaultThatIsASymbolicLinkStaysOne) {
  Sandbox box;
  box.MakeDir(box.Home() + "/dotfiles");
  box.MakeDir(box.Home() + "/.sorvane");
  const std::string target = box.Home() + "/dotfiles/vault.json";
  ASSERT_EQ(::symlink("../dotfiles/vault.json", box.VaultPath().c_str()), 0);
  CreateVault(box, "pw", "app", "A", "1");
  ASSERT_EQ(RunSv(box, {"-p", "app", "set", "B", "2"}, {kAsk}).status, 0);
  ASSERT_EQ(RunSv(box, {"backup"}).status, 0);

  struct stat st {};
  ASSERT_EQ(::lstat(box.VaultPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(box.Exists(target));
  EXPECT_FALSE(box.Exists(box.Home() + "/.sorvane/vault.json.tmp"));
  EXPECT_FALSE(box.Exists(box.Home() + "/.sorvane/vault.json.lock"));  // beside the target instead
  EXPECT_TRUE(box.Exists(target + ".lock"));
  EXPECT_EQ(RunSv(box, {"-p", "app", "list"}, {kAsk}).out, "A\nB\n");

  // A restore through the link also replaces the target; backups stay beside the link.
  auto backups = std::filesystem::directory_iterator(box.Home() + "/.sorvane/backups");
  const std::string backup = backups->path().string();
  ASSERT_EQ(RunSv(box, {"-p", "app", "delete", "B", "--yes"}, {kAsk}).status, 0);
  auto restored = RunSv(box, {"restore", backup, "--yes"});
  ASSERT_EQ(restored.status, 0) << restored.screen;
  ASSERT_EQ(::lstat(box.VaultPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(RunSv(box, {"-p", "app", "list"}, {kAsk}).out, "A\nB\n");
}

TEST(HostileFiles, NoCoreFileHoldsTheSecrets) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  Options opts;
  opts.program = "/bin/sh";
  Process p(box, {"-c", "ulimit -c unlimited && exec \"$0\" passwd", SV_BINARY}, opts);
  ASSERT_TRUE(p.Expect("Current master password: ")) << p.Screen();
  p.Send("pw");
  ASSERT_TRUE(p.Expect("New master password: ")) << p.Screen();
  p.Signal(SIGSEGV);
  EXPECT_NE(p.Wait(), 0);  // by the signal, or through a sanitizer's handler
  for (const auto& entry : std::filesystem::directory_iterator(box.Work())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("core")) << entry.path();
  }
}

}  // namespace
}  // namespace sv::e2e
