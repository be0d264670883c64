// run --mask end to end: the program's two streams come back through sv
// with the stored values concealed, as they come, and sv ends as the
// program ended.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::pair<std::string, std::string> kAsk = {"Master password: ", "pw"};

class RunMask : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateVault(box, "pw", "app", "API_KEY", "s3cr3t-value-123");
    ASSERT_EQ(RunSv(box, {"-p", "app", "set", "PORT", "8080"}, {kAsk}).status, 0);
    ASSERT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);  // no prompts below
  }
  Outcome Masked(const std::string& script) {
    return RunSv(box, {"-p", "app", "run", "--mask", "--", "sh", "-c", script});
  }
  Sandbox box;
};

TEST_F(RunMask, ConcealsValuesInPiecesAndInColourOnBothStreams) {
  auto r = Masked(
      "printf 'key=s3cr3'; sleep 0.02; printf 't-val'; printf 'ue-123 port=%s\\n' \"$PORT\";"
      "printf '\\033[31m%s\\033[0m\\n' \"$API_KEY\" >&2");
  EXPECT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(r.out, "key=<concealed by sv> port=8080\n");  // short values are left alone
  EXPECT_EQ(r.err, "\x1b[31m<concealed by sv>\x1b[0m\n");
}

TEST_F(RunMask, EndsAsTheProgramEnded) {
  struct Case {
    std::string script;
    int status;
  };
  for (const Case& c : std::vector<Case>{{"exit 0", 0},
                                         {"exit 3", 3},
                                         {"kill -TERM $$", 128 + SIGTERM},
                                         {"kill -KILL $$", 128 + SIGKILL},
                                         // closing its output early, it runs on
                                         {"exec >&-; sleep 0.2; echo still >&2; exit 4", 4}}) {
    auto r = Masked(c.script);
    EXPECT_EQ(r.status, c.status) << c.script << "\n" << r.screen;
    if (c.status == 4) EXPECT_EQ(r.err, "still\n");
  }
}

TEST_F(RunMask, PassesOutputOnAsItComesAndForwardsSignals) {
  Process p(box, {"-p", "app", "run", "--mask", "--", "sh", "-c",
                  "trap 'echo got-term >&2; exit 7' TERM; echo ready \"$API_KEY\" >&2;"
                  "printf 'then s3cr3t-' >&2; while :; do sleep 0.05; done"});
  ASSERT_TRUE(p.Expect("ready <concealed by sv>\n", std::chrono::seconds(5)));
  // A beginning of a value is held back only while more may follow soon.
  ASSERT_TRUE(p.Expect("then s3cr3t-", std::chrono::seconds(2)));
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 7);
  EXPECT_THAT(p.Stderr(), HasSubstr("got-term"));
  EXPECT_THAT(p.Stderr(), Not(HasSubstr("s3cr3t-value")));
}

}  // namespace
}  // namespace sv::e2e
