// The web manager in a real browser: headless Chromium, driven by
// tests/web/browser/manager.mjs through Playwright, opens the address that
// `sv manage` handed to the browser and uses the page as a person would.
// The vault file afterwards holds exactly what was done there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "e2e/harness.hpp"
#include "e2e/manager.hpp"
#include "vault/vault.hpp"

namespace sv::e2e {
namespace {

TEST(Browser, EveryInteractionOfThePageLandsInTheVault) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  auto multi = RunSv(box, {"-p", "app", "set", "MULTI", "\nfirst line\n  second <line>\n"},
                     {{"Master password: ", "pw"}});
  ASSERT_EQ(multi.status, 0) << multi.screen;
  Manager m(box);
  const std::string address = m.Opened(box);
  ASSERT_FALSE(address.empty()) << m.process().Screen();

  Options node;
  node.program = SV_NODE;
  node.stdin_tty = false;
  Process drive(box, {SV_SOURCE_DIR "/tests/web/browser/manager.mjs", address,
                      box.Path("manager.png")}, node);
  int status = drive.Wait(std::chrono::seconds(90));
  EXPECT_EQ(status, 0) << drive.Stdout() << drive.Stderr();

  auto v = vault::Vault::Open(box.VaultPath(), "pw");
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ((*v)->ListProjects(), (std::vector<std::string>{"app", "webapp"}));
  EXPECT_EQ((*v)->GetAll("webapp"),
            (vault::Secrets{{"API_KEY", "line1\nline2"}, {"DB.URL", "postgres://u@h/db"}}));
  EXPECT_EQ((*v)->GetAll("app"),
            (vault::Secrets{{"K", "v"}, {"MULTI", "\nfirst line\n  second <line>\n"}}));
  // The README's picture of the page, kept when asked for.
  if (const char* keep = std::getenv("SV_KEEP_SCREENSHOT")) {
    std::string png = box.ReadFile("manager.png");
    Sandbox().WriteFile(keep, png);
  }
  EXPECT_EQ(m.Stop(), 0);
}

TEST(Browser, ThePageBehavesAsItsUsersExpect) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  ASSERT_EQ(RunSv(box, {"-p", "other", "set", "O", "1"}, {{"Master password: ", "pw"}}).status, 0);
  Manager m(box);
  const std::string address = m.Opened(box);
  ASSERT_FALSE(address.empty()) << m.process().Screen();

  Options node;
  node.program = SV_NODE;
  node.stdin_tty = false;
  Process drive(box, {SV_SOURCE_DIR "/tests/web/browser/page.mjs", address,
                      SV_SOURCE_DIR "/node_modules/axe-core/axe.min.js", box.Path("")}, node);
  // The page's last step: the master password changes in another terminal.
  for (int i = 0; i < 900 && !box.Exists("ready"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(box.Exists("ready")) << drive.Stdout();
  auto passwd = RunSv(box, {"passwd"}, {{"Current master password: ", "pw"},
                                        {"New master password: ", "new"},
                                        {"Confirm new password: ", "new"}});
  ASSERT_EQ(passwd.status, 0) << passwd.screen;
  box.WriteFile("passwd-done", "");
  int status = drive.Wait(std::chrono::seconds(90));
  EXPECT_EQ(status, 0) << drive.Stdout() << drive.Stderr();
  EXPECT_TRUE(m.process().Expect("changes in the page are no longer saved"));
  auto v = vault::Vault::Open(box.VaultPath(), "new");
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ((*v)->GetAll("app"), (vault::Secrets{{"K", "v"}}));
  EXPECT_EQ(m.Stop(), 0);
}

}  // namespace
}  // namespace sv::e2e
