// Hidden prompts: no echo while typing, the terminal put back on every path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;

TEST(Prompt, EchoIsOffWhileReadingAndBackOnAfter) {
  Sandbox box;
  Process p(box, {"-p", "app", "set", "K"});
  ASSERT_TRUE(p.Expect("Value for K: "));
  EXPECT_FALSE(p.TerminalEchoes());
  EXPECT_FALSE(p.TerminalCanonical());
  p.SendRaw("abc\x7f");  // Backspace removes the c
  p.Send("d");
  ASSERT_TRUE(p.Expect("Set master password: "));
  p.Send("pw");
  ASSERT_TRUE(p.Expect("Confirm master password: "));
  p.Send("pw");
  ASSERT_EQ(p.Wait(), 0) << p.Screen();
  EXPECT_THAT(p.Terminal(), ::testing::Not(HasSubstr("abd")));
  EXPECT_EQ(RunSv(box, {"-p", "app", "get", "K"}, {{"Master password: ", "pw"}}).out, "abd");
}

TEST(Prompt, CtrlCAndCtrlBackslashRestoreTheTerminal) {
  const struct {
    const char* key;
    int sig;
  } cases[] = {{"\x03", SIGINT}, {"\x1c", SIGQUIT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    Sandbox box;
    Process p(box, {"-p", "app", "set", "K", "v"});
    ASSERT_TRUE(p.Expect("Set master password: "));
    ASSERT_FALSE(p.TerminalEchoes());
    p.SendRaw(c.key);
    EXPECT_EQ(p.Wait(), 128 + c.sig);
    EXPECT_TRUE(p.TerminalEchoes());
    EXPECT_TRUE(p.TerminalCanonical());
    EXPECT_FALSE(box.Exists(box.VaultPath()));
  }
}

// Ctrl+Z under a shell's job control: the shell gets a working terminal
// while sv is stopped, and after fg the rest of the answer stays hidden.
TEST(Prompt, CtrlZRestoresTheTerminalUntilTheJobContinues) {
  Sandbox box;
  Options shell;
  shell.program = SV_JOB_SHELL;
  Process p(box, {SV_BINARY, "-p", "app", "set", "K", "v"}, shell);
  ASSERT_TRUE(p.Expect("Set master password: ")) << p.Screen();
  p.SendRaw("sec");
  // Ctrl+Z also discards input not yet read; give sv ample time to read
  // it, even on a loaded machine.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  p.SendRaw("\x1a");
  ASSERT_TRUE(p.Expect("job stopped", std::chrono::seconds(10))) << p.Screen();
  EXPECT_TRUE(p.TerminalEchoes());
  EXPECT_TRUE(p.TerminalCanonical());

  p.Signal(SIGCONT);
  ASSERT_TRUE(p.Expect("Set master password: ", std::chrono::seconds(10))) << p.Screen();
  EXPECT_FALSE(p.TerminalEchoes());
  EXPECT_FALSE(p.TerminalCanonical());
  p.Send("ret");
  ASSERT_TRUE(p.Expect("Confirm master password: ")) << p.Screen();
  p.Send("secret");
  ASSERT_EQ(p.Wait(), 0) << p.Screen();
  EXPECT_TRUE(p.TerminalEchoes());
  EXPECT_THAT(p.Terminal(), ::testing::Not(HasSubstr("ret")));
  // What was typed before the stop is part of the password.
  EXPECT_EQ(RunSv(box, {"-p", "app", "get", "K"}, {{"Master password: ", "secret"}}).out, "v");
}

TEST(Prompt, EndOfInputAndAGoneTerminalEndTheCommand) {
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "v");
  std::string before = box.ReadFile(box.VaultPath());
  {
    Process p(box, {"-p", "app", "set", "K", "new"});
    ASSERT_TRUE(p.Expect("Master password: "));
    p.SendRaw("\x04");  // Ctrl+D with nothing typed
    EXPECT_EQ(p.Wait(), 1);
    EXPECT_THAT(p.Stderr(), HasSubstr("Master password: \nError: EOF\n"));
    EXPECT_TRUE(p.TerminalEchoes());
  }
  {
    Process p(box, {"-p", "app", "set", "K", "new"});
    ASSERT_TRUE(p.Expect("Master password: "));
    p.SendRaw("pw");
    p.CloseTerminal();
    EXPECT_NE(p.Wait(), 0);
  }
  EXPECT_EQ(box.ReadFile(box.VaultPath()), before);
}

}  // namespace
}  // namespace sv::e2e
