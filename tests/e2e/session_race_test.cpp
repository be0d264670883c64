// Sessions with writers and readers in several processes: refreshes land in
// the order of the saves, and a reader during a refresh never destroys the
// session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

using ::testing::MatchesRegex;

const std::pair<std::string, std::string> kAsk = {"Master password: ", "pw"};

// A read from the session only: with standard input no terminal, a prompt
// fails at once instead of waiting.
Outcome FromSession(const Sandbox& box, const std::string& key) {
  Options no_prompt;
  no_prompt.stdin_tty = false;
  return RunSv(box, {"-p", "app", "get", key}, {}, no_prompt);
}

TEST(SessionRace, ALateRefreshNeverReplacesANewerOne) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K0", "0");
  ASSERT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);

  // A saves KA; its refresh comes only after B has saved KB and refreshed.
  Options late;
  late.program = SV_LATE_REFRESH;
  Process a(box, {box.VaultPath(), "pw", "app", "KA", "a"}, late);
  ASSERT_TRUE(a.Expect("saved\n", std::chrono::seconds(30))) << a.Screen();
  auto b = RunSv(box, {"-p", "app", "set", "KB", "b"}, {kAsk});
  ASSERT_EQ(b.status, 0) << b.screen;
  a.Send("");
  EXPECT_TRUE(a.Expect("refreshed\n", std::chrono::seconds(30))) << a.Screen();
  EXPECT_EQ(a.Wait(), 0);

  for (auto [key, value] : {std::pair{"KA", "a"}, std::pair{"KB", "b"}, std::pair{"K0", "0"}}) {
    auto got = FromSession(box, key);
    EXPECT_EQ(got.status, 0) << key << ": " << got.screen;
    EXPECT_EQ(got.out, value) << key;
  }
}

TEST(SessionRace, ReadersDuringARefreshLeaveTheSessionWhole) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "old");
  ASSERT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);

  // Held with the new session file in place and the key file not yet: the
  // readers find the old key file whole, never an empty or a cut one.
  Options hold;
  hold.program = SV_HOLD_REFRESH;
  Process refresh(box, {"app", "K", "new"}, hold);
  ASSERT_TRUE(refresh.Expect("holding\n")) << refresh.Screen();
  std::vector<std::unique_ptr<Process>> readers;
  Options no_prompt;
  no_prompt.stdin_tty = false;
  for (int i = 0; i < 3; ++i) {
    readers.push_back(std::make_unique<Process>(box, std::vector<std::string>{"-p", "app", "get", "K"}, no_prompt));
  }
  for (auto& r : readers) r->Wait();  // at this instant the two files disagree: no session, or the old one
  refresh.Send("");
  EXPECT_TRUE(refresh.Expect("refreshed\n")) << refresh.Screen();
  EXPECT_EQ(refresh.Wait(), 0);

  auto got = FromSession(box, "K");
  EXPECT_EQ(got.status, 0) << got.screen;
  EXPECT_EQ(got.out, "new");
  for (const auto& e : std::filesystem::directory_iterator(box.Home() + "/.sorvane/sessions")) {
    if (e.path().extension() == ".key") EXPECT_THAT(box.ReadFile(e.path()), MatchesRegex("[0-9a-f]{120}"));
  }
}

}  // namespace
}  // namespace sv::e2e
