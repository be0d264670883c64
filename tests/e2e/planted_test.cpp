// Files someone else put where sv writes: every writer puts its file in
// place through a fresh temporary file of its own, so a link or a file
// planted at any name it might use (earlier versions wrote through
// TARGET.tmp and TARGET.cloud.tmp) is never written through, and what it
// writes is the user's own, 0600. The project file, and the listing of an
// import's dry run, meet hostile files too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>

#include "e2e/harness.hpp"
#include "support/sync_server.hpp"
#include "util/json.hpp"

namespace sv::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using sv::testing::SyncServer;

const std::pair<std::string, std::string> kAsk = {"Master password: ", "pw"};

struct Plant {
  std::string what;
  std::function<void(const std::string& at, const std::string& victim)> make;
};

const std::vector<Plant>& Plants() {
  static const std::vector<Plant> plants = {
      {"a symlink", [](const std::string& at, const std::string& victim) { fs::create_symlink(victim, at); }},
      {"a 0666 file",
       [](const std::string& at, const std::string&) {
         fs::create_directories(fs::path(at).parent_path());
         std::ofstream(at) << "";
         ::chmod(at.c_str(), 0666);
       }},
      {"a leftover 0644 temporary file",
       [](const std::string& at, const std::string&) {
         fs::create_directories(fs::path(at).parent_path());
         std::ofstream(at) << "half written";
         ::chmod(at.c_str(), 0644);
       }},
  };
  return plants;
}

// What is at a path, to tell that nothing wrote through it.
std::string Describe(const std::string& path) {
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  if (ec || st.type() == fs::file_type::not_found) return "nothing";
  if (st.type() == fs::file_type::symlink) return "link to " + fs::read_symlink(path).string();
  struct stat info {};
  ::lstat(path.c_str(), &info);
  std::ifstream in(path, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return "file " + std::to_string(info.st_mode & 07777) + " " + content;
}

// Temporary files of the writers' own form left in dir.
std::vector<std::string> TempsLeft(const std::string& dir) {
  static const std::regex temp(R"(.*\.[0-9a-f]{16}(\.cloud)?\.tmp)");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (std::regex_match(e.path().filename().string(), temp)) left.push_back(e.path());
  }
  return left;
}

void WriteConfig(const Sandbox& box, const std::string& url) {
  box.WriteFile(box.Home() + "/.sorvane/cloud.json",
                Json{{"url", url}, {"store_id", "s1"}, {"token", "sx_1"}}.dump());
}

struct Writer {
  std::string name;
  // Prepares the sandbox and returns the file the writer writes.
  std::function<std::string(Sandbox&, SyncServer&)> prepare;
  std::function<Outcome(Sandbox&)> run;
  bool replaces_vault = false;  // stale temporary files beside the vault go
};

std::string SessionKeyFile(const Sandbox& box) {
  for (const auto& e : fs::directory_iterator(box.Home() + "/.sorvane/sessions")) {
    if (e.path().extension() == ".key") return e.path();
  }
  return "";
}

const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {"set", [](Sandbox& box, SyncServer&) { return box.VaultPath(); },
       [](Sandbox& box) { return RunSv(box, {"-p", "app", "set", "NEW", "1"}, {kAsk}); }, true},
      {"dump", [](Sandbox& box, SyncServer&) { return box.Path("out.env"); },
       [](Sandbox& box) { return RunSv(box, {"-p", "app", "dump", "out.env"}, {kAsk}); }},
      {"backup", [](Sandbox& box, SyncServer&) { return box.Path("copy.json"); },
       [](Sandbox& box) { return RunSv(box, {"backup", "copy.json"}); }},
      {"restore",
       [](Sandbox& box, SyncServer&) {
         box.WriteFile("b.json", box.ReadFile(box.VaultPath()));
         return box.VaultPath();
       },
       [](Sandbox& box) { return RunSv(box, {"restore", box.Path("b.json"), "--yes"}); }, true},
      {"cloud pull",
       [](Sandbox& box, SyncServer& server) {
         server.AddStore({"s1", "Only", "sx_1", 0});
         server.SetFile("s1", box.ReadFile(box.VaultPath()));
         EXPECT_EQ(RunSv(box, {"-p", "app", "set", "LOCAL", "1"}, {kAsk}).status, 0);
         WriteConfig(box, server.URL());
         return box.VaultPath();
       },
       [](Sandbox& box) { return RunSv(box, {"cloud", "pull"}); }, true},
      {"session refresh",
       [](Sandbox& box, SyncServer&) {
         EXPECT_EQ(RunSv(box, {"-p", "app", "open"}, {kAsk}).status, 0);
         return SessionKeyFile(box);
       },
       [](Sandbox& box) { return RunSv(box, {"-p", "app", "set", "NEW", "1"}, {kAsk}); }},
      {"scan --report",
       [](Sandbox& box, SyncServer&) {
         box.WriteFile("repo/readme.txt", "nothing secret here\n");
         return box.Path("report.txt");
       },
       [](Sandbox& box) { return RunSv(box, {"scan", "repo", "--report", "report.txt"}); }},
  };
  return writers;
}

class PlantedFiles : public ::testing::TestWithParam<size_t> {};

TEST_P(PlantedFiles, AreNeverWrittenThroughAndTheFileWrittenIsTheUsers) {
  const Writer& writer = Writers()[GetParam()];
  for (const Plant& plant : Plants()) {
    Sandbox box;
    SyncServer server;
    CreateVault(box, "pw", "app", "K", "v");
    const std::string target = writer.prepare(box, server);
    ASSERT_FALSE(target.empty()) << writer.name;
    const std::string victim = box.Root() + "/victim";
    box.WriteFile(victim, "theirs");
    std::vector<std::pair<std::string, std::string>> planted;
    for (const char* suffix : {".tmp", ".cloud.tmp"}) {
      plant.make(target + suffix, victim);
      planted.emplace_back(target + suffix, Describe(target + suffix));
    }
    // What a save killed before its rename leaves: the next writer of the
    // vault, under its lock, removes it.
    if (writer.replaces_vault) {
      box.WriteFile(target + ".0123456789abcdef.tmp", "left by a killed save");
      box.WriteFile(target + ".fedcba9876543210.cloud.tmp", "left by a killed pull");
    }
    // A link at the file itself is replaced, never written through (a
    // vault path that is a link stays one instead, by design).
    if (!writer.replaces_vault && plant.what == "a symlink") {
      fs::remove(target);
      plant.make(target, victim);
    }

    auto r = writer.run(box);
    ASSERT_EQ(r.status, 0) << writer.name << " with " << plant.what << ":\n" << r.screen;
    struct stat st {};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0) << writer.name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << writer.name << " with " << plant.what;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << writer.name << " with " << plant.what;
    EXPECT_EQ(st.st_uid, ::geteuid()) << writer.name;
    EXPECT_EQ(box.ReadFile(victim), "theirs") << writer.name << " with " << plant.what;
    for (const auto& [path, before] : planted) {
      // A writer of the vault removes what a killed save left, link or
      // file, under its lock; every other writer leaves it alone.
      const std::string now = Describe(path);
      if (writer.replaces_vault) {
        EXPECT_TRUE(now == before || now == "nothing") << writer.name << ": " << path << " is " << now;
      } else {
        EXPECT_EQ(now, before) << writer.name << ": " << path;
      }
    }
    EXPECT_THAT(TempsLeft(fs::path(target).parent_path()), ::testing::IsEmpty()) << writer.name;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, PlantedFiles, ::testing::Range<size_t>(0, 7),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = Writers()[info.param].name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// As in a shared sticky directory such as /tmp, on a kernel that does not
// protect links and files there (fs.protected_symlinks=0 and
// fs.protected_regular=0, as on this machine): another user plants links
// and files at the names sv used to write through.
TEST(PlantedFiles, ByAnotherUserInASharedDirectoryReceiveNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
  constexpr int kUser = 4242, kOther = 4343;
  Sandbox box;
  CreateVault(box, "pw", "app", "K", "secret-value");
  const std::string shared = box.Root() + "/shared";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  ::chmod(box.Root().c_str(), 0755);
  for (const auto& e : fs::recursive_directory_iterator(box.Home())) ::lchown(e.path().c_str(), kUser, kUser);
  ::chown(box.Home().c_str(), kUser, kUser);
  ::chown(box.Work().c_str(), kUser, kUser);
  box.WriteFile("repo/readme.txt", "nothing secret here\n");
  ::chown(box.Path("repo").c_str(), kUser, kUser);

  const std::string as_other = "setpriv --reuid=" + std::to_string(kOther) + " --regid=" +
                               std::to_string(kOther) + " --clear-groups /bin/sh -c ";
  const std::string plant = "cd '" + shared + "' && : > mine && chmod 666 mine && ln -s mine out.env.tmp"
                            " && : > report.txt.tmp && chmod 666 report.txt.tmp";
  ASSERT_EQ(std::system((as_other + "\"" + plant + "\"").c_str()), 0);

  Options as_user;
  as_user.program = "/usr/bin/setpriv";
  const std::vector<std::string> setpriv = {"--reuid=" + std::to_string(kUser),
                                            "--regid=" + std::to_string(kUser), "--clear-groups", SV_BINARY};
  auto with = [&](std::vector<std::string> args) {
    std::vector<std::string> all = setpriv;
    all.insert(all.end(), args.begin(), args.end());
    return all;
  };
  auto dump = RunSv(box, with({"-p", "app", "dump", shared + "/out.env"}), {kAsk}, as_user);
  ASSERT_EQ(dump.status, 0) << dump.screen;
  auto scan = RunSv(box, with({"scan", "repo", "--report", shared + "/report.txt"}), {}, as_user);
  EXPECT_EQ(scan.status, 0) << scan.screen;

  EXPECT_EQ(box.ReadFile(shared + "/mine"), "");
  EXPECT_EQ(box.ReadFile(shared + "/report.txt.tmp"), "");
  for (const char* name : {"out.env", "report.txt"}) {
    struct stat st {};
    ASSERT_EQ(::lstat((shared + "/" + name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(kUser)) << name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
  EXPECT_THAT(box.ReadFile(shared + "/out.env"), HasSubstr("secret-value"));
  EXPECT_THAT(TempsLeft(shared), ::testing::IsEmpty());
}

TEST(InitForce, ReplacesALinkAndRefusesAFifoOrADirectoryAtOnce) {
  Sandbox box;
  const std::string victim = box.Root() + "/victim";
  box.WriteFile(victim, "theirs");
  fs::create_symlink(victim, box.Path(".sorvane"));
  auto linked = RunSv(box, {"init", "--force", "app"});
  ASSERT_EQ(linked.status, 0) << linked.screen;
  EXPECT_FALSE(fs::is_symlink(box.Path(".sorvane")));
  EXPECT_EQ(box.ReadFile(".sorvane"), "project=app\n");
  EXPECT_EQ(box.ReadFile(victim), "theirs");
  struct stat st {};
  ASSERT_EQ(::stat(box.Path(".sorvane").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  struct Case {
    std::string what;
    std::function<void(const std::string&)> make;
    std::string error;
  } cases[] = {
      {"a FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
       "Error: open .sorvane: not a regular file\n"},
      {"a directory", [](const std::string& at) { fs::create_directory(at); },
       "Error: open .sorvane: Is a directory\n"},
  };
  for (const auto& c : cases) {
    fs::remove(box.Path(".sorvane"));
    c.make(box.Path(".sorvane"));
    const auto start = std::chrono::steady_clock::now();
    auto r = RunSv(box, {"init", "--force", "app"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_THAT(r.err, StartsWith(c.error)) << c.what;
    EXPECT_EQ(fs::symlink_status(box.Path(".sorvane")).type(),
              c.what == "a FIFO" ? fs::file_type::fifo : fs::file_type::directory);
  }
}

TEST(ImportDryRun, ShowsControlCharactersEscapedOnATerminalOnly) {
  Sandbox box;
  box.WriteFile("hostile.env", "RED=\x1b[31mred\nTITLE=\x1b]0;owned\x07tail\n");
  // Standard error on the terminal, as a user running it sees it.
  Options tty;
  tty.program = "/bin/sh";
  tty.stdout_tty = true;
  Process p(box, {"-c", "exec \"$0\" -p app import --dry-run hostile.env 2>&1", SV_BINARY}, tty);
  ASSERT_EQ(p.Wait(), 0) << p.Terminal();
  EXPECT_THAT(p.Terminal(), HasSubstr("  RED=\\x1b[31mred"));
  EXPECT_THAT(p.Terminal(), HasSubstr("  TITLE=\\x1b]0;owned\\x07tail"));
  EXPECT_THAT(p.Terminal(), Not(HasSubstr("\x1b")));

  // Piped, the listing is what the file holds.
  auto piped = RunSv(box, {"-p", "app", "import", "--dry-run", "hostile.env"});
  ASSERT_EQ(piped.status, 0) << piped.screen;
  EXPECT_THAT(piped.err, HasSubstr("  RED=\x1b[31mred\n  TITLE=\x1b]0;owned\x07tail\n"));
}

}  // namespace
}  // namespace sv::e2e
