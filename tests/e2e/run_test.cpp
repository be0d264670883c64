// run end to end: the program replaces sv with the project's secrets in its
// environment, looked up on the PATH it will see, its exit status its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::pair<std::string, std::string> kAsk = {"Master password: ", "pw"};

void WriteScript(const Sandbox& box, const std::string& rel, const std::string& body) {
  box.WriteFile(rel, "#!/bin/sh\n" + body);
  ::chmod(box.Path(rel).c_str(), 0755);
}

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateVault(box, "pw", "app", "API_KEY", "from-vault");
    ASSERT_EQ(RunSv(box, {"-p", "app", "set", "REGION", "eu west"}, {kAsk}).status, 0);
  }
  Sandbox box;
};

TEST_F(Run, SecretsOverrideTheInheritedEnvironment) {
  Options opts;
  opts.env["API_KEY"] = "inherited";
  opts.env["KEPT"] = "1";
  auto r = RunSv(box, {"-p", "app", "run", "--", "env"}, {kAsk}, opts);
  ASSERT_EQ(r.status, 0) << r.screen;
  const std::string lines = "\n" + r.out;
  EXPECT_THAT(lines, HasSubstr("\nAPI_KEY=from-vault\n"));
  EXPECT_THAT(lines, HasSubstr("\nREGION=eu west\n"));
  EXPECT_THAT(lines, HasSubstr("\nKEPT=1\n"));
  EXPECT_THAT(lines, Not(HasSubstr("inherited")));
  EXPECT_THAT(lines, Not(HasSubstr("TF_VAR_")));
}

// A value holding a NUL byte would reach the program cut short at it, a
// different secret: run and load leave it out and say so.
TEST_F(Run, AValueNoEnvironmentCanCarryIsLeftOutAndNamed) {
  box.WriteFile("nul.env", std::string("WITH_NUL=before\0after\n", 22));
  ASSERT_EQ(RunSv(box, {"-p", "app", "import", "nul.env"}, {kAsk}).status, 0);
  const std::string warning =
      "Skipping key \"WITH_NUL\": its value holds a NUL byte, which no environment variable can carry\n";
  auto run = RunSv(box, {"-p", "app", "run", "--", "sh", "-c", "echo \"[${WITH_NUL-unset}][$API_KEY]\""}, {kAsk});
  EXPECT_EQ(run.status, 0) << run.screen;
  EXPECT_EQ(run.out, "[unset][from-vault]\n");
  EXPECT_THAT(run.err, HasSubstr(warning));
  auto load = RunSv(box, {"-p", "app", "load"}, {kAsk});
  EXPECT_EQ(load.status, 0) << load.screen;
  EXPECT_EQ(load.out, "export API_KEY='from-vault'\nexport REGION='eu west'\n");
  EXPECT_THAT(load.err, HasSubstr(warning));
  // The value itself is kept whole.
  auto get = RunSv(box, {"-p", "app", "get", "WITH_NUL"}, {kAsk});
  EXPECT_EQ(get.out, std::string("before\0after", 12));
}

TEST_F(Run, OptionsAfterTheProgramAreItsOwnAndTheExitStatusStaysTheChilds) {
  auto r = RunSv(box, {"-p", "app", "run", "sh", "-c", "printf '%s|' \"$@\"; exit 3", "sh", "-k", "--x=1"},
                 {kAsk});
  EXPECT_EQ(r.status, 3) << r.screen;
  EXPECT_EQ(r.out, "-k|--x=1|");
}

TEST_F(Run, SessionMeansNoPromptAndNoKeychainMessages) {
  ASSERT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);
  auto r = RunSv(box, {"-p", "app", "run", "--keychain", "--", "sh", "-c", "echo $API_KEY"});
  EXPECT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(r.out, "from-vault\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Run, KeychainOptionPromptsOnceAndWarns) {
  auto r = RunSv(box, {"-p", "app", "run", "-k", "--", "sh", "-c", "echo $REGION"}, {kAsk});
  EXPECT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(r.out, "eu west\n");
  EXPECT_EQ(r.err,
            "No password in Keychain \xE2\x80\x94 prompting once.\nMaster password: \n"
            "Warning: could not save to Keychain: keychain is only supported on macOS\n");
}

TEST_F(Run, TerraformGetsTfVarNamesUnlessAlreadySet) {
  ASSERT_EQ(RunSv(box, {"-p", "app", "set", "DB-HOST", "db"}, {kAsk}).status, 0);
  // env itself, as a shell would drop the name DB-HOST on its way through.
  box.MakeDir("bin");
  ::symlink("/usr/bin/env", box.Path("bin/terraform").c_str());
  ::symlink("/usr/bin/env", box.Path("bin/Terraform").c_str());
  Options opts;
  opts.env["PATH"] = box.Path("bin") + ":/usr/bin:/bin";
  opts.env["TF_VAR_region"] = "kept";
  for (std::string program : {std::string("terraform"), box.Path("bin/terraform")}) {
    auto r = RunSv(box, {"-p", "app", "run", program}, {kAsk}, opts);
    ASSERT_EQ(r.status, 0) << r.screen;
    r.out = "\n" + r.out;
    EXPECT_THAT(r.out, HasSubstr("\nTF_VAR_api_key=from-vault\n")) << program;
    EXPECT_THAT(r.out, HasSubstr("\nTF_VAR_db_host=db\n")) << program;
    EXPECT_THAT(r.out, HasSubstr("\nTF_VAR_region=kept\n")) << program;
    EXPECT_THAT(r.out, HasSubstr("\nDB-HOST=db\n")) << program;
  }
  auto other = RunSv(box, {"-p", "app", "run", "Terraform"}, {kAsk}, opts);
  EXPECT_THAT(other.out, Not(HasSubstr("TF_VAR_api_key")));
}

TEST_F(Run, ProgramsAreLookedUpOnTheirOwnPathAndNeverInTheWorkingDirectory) {
  WriteScript(box, "tools/hello", "echo hello from tools\n");
  WriteScript(box, "here", "echo should not run\n");
  ASSERT_EQ(RunSv(box, {"-p", "app", "set", "PATH", box.Path("tools") + ":/usr/bin:/bin"}, {kAsk}).status, 0);
  auto found = RunSv(box, {"-p", "app", "run", "hello"}, {kAsk});
  EXPECT_EQ(found.status, 0) << found.screen;
  EXPECT_EQ(found.out, "hello from tools\n");

  Options dot;
  dot.env["PATH"] = ".:work:/usr/bin:/bin";
  ASSERT_EQ(RunSv(box, {"-p", "app", "delete", "PATH", "--yes"}, {kAsk}).status, 0);
  for (std::string name : {"here", "nosuchprogram"}) {
    auto r = RunSv(box, {"-p", "app", "run", name}, {kAsk}, dot);
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_THAT(r.err, HasSubstr("Master password: \nError: command not found: " + name + "\n"));
    EXPECT_EQ(r.out, "") << name;
  }
  EXPECT_EQ(RunSv(box, {"-p", "app", "run", "./here"}, {kAsk}).out, "should not run\n");  // as typed
}

TEST_F(Run, NoArgumentsIsRefusedBeforeAnyPrompt) {
  auto r = RunSv(box, {"run"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: requires at least 1 arg(s), only received 0\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("Master password: ")));
}

}  // namespace
}  // namespace sv::e2e
