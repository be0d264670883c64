// What an install puts on the machine, used as a person would: the manual
// pages render without a warning, and the completion scripts load in their
// shells and offer key names only while a session is open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/harness.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::pair<std::string, std::string> kAsk = {"Master password: ", "pw"};

struct Ran {
  int status = -1;
  std::string out, err;
};

Ran run(const std::string& program, const std::vector<std::string>& argv, std::vector<std::string> env) {
  auto path = platform::LookPath(program);
  if (!path) return {};
  auto r = platform::RunCaptured(*path, argv,
                                 {std::nullopt, platform::Output::Capture, platform::Output::Capture, env});
  if (!r) return {-1, "", r.error().Text()};
  return {r->exit_code, r->out, r->err};
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix = box.Root() + "/prefix";
    auto installed = run(SV_CMAKE, {"cmake", "--install", SV_BUILD_DIR, "--prefix", prefix},
                         {"PATH=/usr/bin:/bin", "HOME=" + box.Home()});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  }

  // A shell's environment: the installed sv first on the PATH, the
  // sandbox's home, so completions find the session the test opened.
  std::vector<std::string> env() const {
    return {"PATH=" + prefix + "/bin:/usr/bin:/bin", "HOME=" + box.Home(), "LANG=C.UTF-8",
            "XDG_DATA_HOME=" + box.Root() + "/xdg", "XDG_CONFIG_HOME=" + box.Root() + "/xdg"};
  }

  Sandbox box;
  std::string prefix;
};

TEST_F(Install, ManualPagesRenderWithoutWarnings) {
  if (!platform::LookPath("groff")) GTEST_SKIP() << "groff is not installed";
  auto pages = platform::ListDir(prefix + "/share/man/man1");
  ASSERT_TRUE(pages);
  EXPECT_THAT(*pages, ::testing::IsSupersetOf({"sv.1", "sv-scan.1", "sv-run.1", "sv-cloud.1"}));
  for (const auto& page : *pages) {
    auto r = run("groff", {"groff", "-ww", "-man", "-Tutf8", "-z", prefix + "/share/man/man1/" + page}, env());
    EXPECT_EQ(r.status, 0) << page;
    EXPECT_EQ(r.err, "") << page;
  }
  if (!platform::LookPath("man")) return;
  auto sv = run("man", {"man", "-P", "cat", "-l", prefix + "/share/man/man1/sv.1"}, env());
  EXPECT_THAT(sv.out, HasSubstr("EXIT STATUS"));
  EXPECT_THAT(sv.out, HasSubstr("ENVIRONMENT"));
  auto scan = run("man", {"man", "-P", "cat", "-l", prefix + "/share/man/man1/sv-scan.1"}, env());
  EXPECT_THAT(scan.out, HasSubstr("--format"));
}

TEST_F(Install, CompletionsOfferKeysOnlyFromAnOpenSession) {
  CreateVault(box, "pw", "app", "DB_URL", "postgres://x");
  ASSERT_EQ(RunSv(box, {"-p", "app", "set", "API_KEY", "k"}, {kAsk}).status, 0);
  const std::string bash_file = prefix + "/share/bash-completion/completions/sv";
  const std::string fish_file = prefix + "/share/fish/vendor_completions.d/sv.fish";
  const std::string zsh_file = prefix + "/share/zsh/site-functions/_sv";
  for (const auto& f : {bash_file, fish_file, zsh_file}) EXPECT_TRUE(platform::Exists(f)) << f;

  // The words offered after the typed ones, in each shell.
  auto bash = [&](const std::string& words) {
    return run("bash", {"bash", "-c",
                        "source \"$1\"; COMP_WORDS=(" + words + " ''); COMP_CWORD=$((${#COMP_WORDS[@]}-1));"
                        " _sv_complete; echo \"${COMPREPLY[*]}\"",
                        "bash", bash_file},
               env());
  };
  auto fish = [&](const std::string& line) {
    return run("fish", {"fish", "--no-config", "-c", "source $argv[1]; complete -C '" + line + "'", fish_file},
               env());
  };
  const bool has_fish = platform::LookPath("fish").has_value();

  // No session: no keys, and nothing asked for.
  auto closed = bash("sv -p app get");
  EXPECT_EQ(closed.status, 0) << closed.err;
  EXPECT_THAT(closed.out, Not(HasSubstr("DB_URL")));
  EXPECT_EQ(closed.err, "");
  if (has_fish) EXPECT_THAT(fish("sv -p app get ").out, Not(HasSubstr("DB_URL")));

  ASSERT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);
  for (const char* command : {"get", "delete", "set"}) {
    auto open = bash(std::string("sv -p app ") + command);
    EXPECT_THAT(open.out, HasSubstr("API_KEY DB_URL")) << command;
    if (has_fish) {
      auto f = fish(std::string("sv -p app ") + command + " ");
      EXPECT_THAT(f.out, HasSubstr("API_KEY")) << command << f.err;
      EXPECT_THAT(f.out, HasSubstr("DB_URL")) << command;
    }
  }
  // A key is the first argument only; option values are their own.
  EXPECT_THAT(bash("sv -p app get DB_URL").out, Not(HasSubstr("API_KEY")));
  EXPECT_EQ(bash("sv load --shell").out, "sh bash zsh fish\n");
  EXPECT_EQ(bash("sv scan --format").out, "text json sarif\n");
  EXPECT_THAT(bash("sv open --ttl").out, HasSubstr("8h"));
  if (has_fish) EXPECT_THAT(fish("sv load --shell ").out, HasSubstr("fish"));

  if (platform::LookPath("zsh")) {
    auto zsh = run("zsh", {"zsh", "-f", "-c", "autoload -Uz compinit && compinit -u -D && fpath=($1 $fpath) && "
                                             "autoload -Uz _sv && whence -w _sv",
                           "zsh", prefix + "/share/zsh/site-functions"},
                   env());
    EXPECT_EQ(zsh.status, 0) << zsh.err;
    EXPECT_THAT(zsh.out, HasSubstr("_sv: function"));
    EXPECT_EQ(run("zsh", {"zsh", "-n", zsh_file}, env()).status, 0);
  }
}

// The scanner and the web manager are programs of their own that sv hands
// over to: installed, sv finds them in libexec; alone, it says what is missing.
TEST_F(Install, ScanRunsTheInstalledScanner) {
  box.WriteFile("config.py", "api_key = \"sk_live_abcdefghijklmnopqrstuvwx\"\n");
  auto scan = run(prefix + "/bin/sv", {"sv", "scan", box.Path("config.py")}, env());
  EXPECT_EQ(scan.status, 1) << scan.err;
  EXPECT_THAT(scan.out, HasSubstr("stripe-secret"));
}

TEST(Helpers, MissingBesideSvIsNamed) {
  Sandbox box;
  const std::string lone = box.Root() + "/bin/sv";
  ASSERT_TRUE(platform::MkdirAll(box.Root() + "/bin", 0700));
  ASSERT_EQ(run("cp", {"cp", SV_BINARY, lone}, {"PATH=/usr/bin:/bin"}).status, 0);
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + box.Home()};
  auto scan = run(lone, {"sv", "scan", box.Root()}, env);
  EXPECT_EQ(scan.status, 1);
  EXPECT_THAT(scan.err,
              StartsWith("Error: starting the scanner: sv-scan is not installed beside " + lone + "\n"));
  auto manage = run(lone, {"sv", "manage"}, env);
  EXPECT_EQ(manage.status, 1);
  EXPECT_THAT(manage.err,
              StartsWith("Error: starting the web manager: sv-manage is not installed beside " + lone + "\n"));
}

}  // namespace
}  // namespace sv::e2e
