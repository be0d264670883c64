#include "platform/secret_process.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace sv::platform {
namespace {

using namespace std::chrono_literals;

TEST(SecretProcess, InputGoesInAndOutputComesBack) {
  Secret input("first\nsecond");
  auto ran = RunWithSecret("/bin/cat", {"cat"}, {.input = &input});
  ASSERT_TRUE(ran) << ran.error().Text();
  EXPECT_TRUE(ran->ended.Succeeded());
  EXPECT_FALSE(ran->timed_out);
  EXPECT_EQ(ran->out.View(), "first\nsecond");

  // Without input the helper reads end of input at once, not this process's.
  auto empty = RunWithSecret("/bin/cat", {"cat"}, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->out.View(), "");
}

TEST(SecretProcess, AHelperThatHangsIsKilledAtTheLimit) {
  auto start = std::chrono::steady_clock::now();
  // One that is silent, and one that keeps its output open after answering.
  for (const char* script : {"sleep 30", "echo half; exec sleep 30"}) {
    auto ran = RunWithSecret("/bin/sh", {"sh", "-c", script}, {.quiet = true, .limit = 300ms});
    ASSERT_TRUE(ran) << ran.error().Text();
    EXPECT_TRUE(ran->timed_out) << script;
    EXPECT_EQ(ran->ended.term_signal, SIGKILL) << script;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(SecretProcess, OutputIsKeptOnlyUpToItsLimit) {
  auto ran = RunWithSecret("/usr/bin/yes", {"yes", "pw"}, {.max_output = 10, .quiet = true, .limit = 5s});
  ASSERT_TRUE(ran) << ran.error().Text();
  EXPECT_FALSE(ran->timed_out);  // stopped by the closed pipe, not by the clock
  EXPECT_EQ(std::string(ran->out.View()), "pw\npw\npw\np");
}

TEST(SecretProcess, StatusAndStartFailuresAreReported) {
  auto failed = RunWithSecret("/bin/sh", {"sh", "-c", "exit 3"}, {});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->ended.ExitText(), "exit status 3");
  auto missing = RunWithSecret("/no/such/helper", {"helper"}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "start /no/such/helper: No such file or directory");
}

}  // namespace
}  // namespace sv::platform
