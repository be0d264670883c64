// The keychain commands against the desktop's keyring: a real
// gnome-keyring-daemon, unlocked, on a session bus of the test's own
// (dbus-run-session), with a throwaway home; and the texts of a system
// without one when no Secret Service answers.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPassword = "correct horse";

bool installed(const char* program) { return ::access(program, X_OK) == 0; }

// A session bus with an unlocked GNOME Keyring on it, for as long as the
// object lives. The bus ends when the shell inside dbus-run-session reads
// the end of its input, which closing our end of the pipe gives it; the
// keyring daemon leaves with its bus.
class SessionKeyring {
 public:
  explicit SessionKeyring(const Sandbox& box) {
    const std::string run = box.Root() + "/run";
    std::filesystem::create_directories(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    address_file_ = box.Root() + "/bus-address";
    int in[2];
    if (::pipe(in) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::dup2(in[0], 0);
      ::close(in[0]);
      ::close(in[1]);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::setenv("HOME", box.Home().c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
      ::setenv("XDG_DATA_HOME", (box.Home() + "/.local/share").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (box.Home() + "/.config").c_str(), 1);
      ::unsetenv("DISPLAY");
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      std::string script =
          "printf keyring-login | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 &&"
          " printf '%s' \"$DBUS_SESSION_BUS_ADDRESS\" > '" + address_file_ + ".tmp' &&"
          " mv '" + address_file_ + ".tmp' '" + address_file_ + "'; read -r _";
      ::execl("/usr/bin/dbus-run-session", "dbus-run-session", "--", "/bin/sh", "-c", script.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    stop_fd_ = in[1];
    for (int i = 0; i < 200 && address_.empty(); ++i) {
      std::ifstream f(address_file_);
      std::stringstream ss;
      ss << f.rdbuf();
      address_ = ss.str();
      if (address_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~SessionKeyring() {
    if (stop_fd_ >= 0) ::close(stop_fd_);
    if (pid_ <= 0) return;
    for (int i = 0; i < 100; ++i) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // DBUS_SESSION_BUS_ADDRESS of the bus, empty when it did not come up.
  const std::string& Address() const { return address_; }

 private:
  pid_t pid_ = -1;
  int stop_fd_ = -1;
  std::string address_file_, address_;
};

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon"}) {
      if (!installed(program)) GTEST_SKIP() << program << " is not installed (packages dbus, gnome-keyring)";
    }
    keyring_ = std::make_unique<SessionKeyring>(box_);
    ASSERT_FALSE(keyring_->Address().empty()) << "the session bus with the keyring did not come up";
    box_.env["DBUS_SESSION_BUS_ADDRESS"] = keyring_->Address();
    box_.env["XDG_RUNTIME_DIR"] = box_.Root() + "/run";
    CreateVault(box_, kPassword, "app", "API_KEY", "k-123");
  }

  Outcome run(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& dialog = {}) {
    return RunSv(box_, args, dialog);
  }

  Sandbox box_;
  std::unique_ptr<SessionKeyring> keyring_;
};

TEST_F(Keyring, SaveCheckUseAndDelete) {
  auto none = run({"keychain", "check"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.err, "No sorvane password in Keychain.\n");
  EXPECT_THAT(run({"info"}).err, HasSubstr("  Keychain  : not set\n"));

  // A password that does not open the vault is not kept.
  auto wrong = run({"keychain", "save"}, {{"Master password to save: ", "wrong"}});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_THAT(wrong.err, HasSubstr("Error: could not decrypt vault: invalid password or corrupted file\n"));
  EXPECT_EQ(run({"keychain", "check"}).err, "No sorvane password in Keychain.\n");

  auto saved = run({"keychain", "save"}, {{"Master password to save: ", kPassword}});
  ASSERT_EQ(saved.status, 0) << saved.screen;
  EXPECT_THAT(saved.err, HasSubstr("Master password saved to the keyring.\n"));
  auto found = run({"keychain", "check"});
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.err, "sorvane password found in the keyring.\n");
  EXPECT_THAT(run({"info"}).err, HasSubstr("  Keychain  : set\n"));

  // Opened with no prompt at all: standard input is not even a terminal.
  Options no_tty;
  no_tty.stdin_tty = false;
  auto listed = RunSv(box_, {"-p", "app", "list", "--keychain"}, {}, no_tty);
  EXPECT_EQ(listed.status, 0) << listed.screen;
  EXPECT_THAT(listed.out, HasSubstr("API_KEY"));
  EXPECT_THAT(listed.screen, Not(HasSubstr("password")));
  auto ran = RunSv(box_, {"-p", "app", "run", "--keychain", "--", "printenv", "API_KEY"}, {}, no_tty);
  EXPECT_EQ(ran.status, 0) << ran.screen;
  EXPECT_EQ(ran.out, "k-123\n");
  auto info = RunSv(box_, {"-p", "app", "info", "--keychain"}, {}, no_tty);
  EXPECT_THAT(info.err, HasSubstr("  Secrets   : 1 (from keychain)\n"));

  // The entry is the vault's: another vault file has none.
  EXPECT_EQ(run({"--vault", box_.Root() + "/other.json", "keychain", "check"}).err,
            "No sorvane password in Keychain.\n");

  auto removed = run({"keychain", "delete"});
  EXPECT_EQ(removed.status, 0);
  EXPECT_EQ(removed.err, "Master password removed from the keyring.\n");
  auto again = run({"keychain", "delete"});
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, HasSubstr("Error: could not delete keychain entry: no password stored\n"));
  EXPECT_EQ(run({"keychain", "check"}).err, "No sorvane password in Keychain.\n");
}

TEST_F(Keyring, AStalePasswordPromptsAndRunSavesAfterAGoodPrompt) {
  // run --save-keychain keeps the password only once it opened the vault.
  auto bad = run({"-p", "app", "run", "--save-keychain", "--", "true"}, {{"Master password: ", "wrong"}});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(run({"keychain", "check"}).err, "No sorvane password in Keychain.\n");
  auto good = run({"-p", "app", "run", "--save-keychain", "--", "printenv", "API_KEY"},
                  {{"Master password: ", kPassword}});
  ASSERT_EQ(good.status, 0) << good.screen;
  EXPECT_THAT(good.err, HasSubstr("No password in Keychain \xE2\x80\x94 prompting once.\n"));
  EXPECT_EQ(good.out, "k-123\n");
  EXPECT_EQ(run({"keychain", "check"}).err, "sorvane password found in the keyring.\n");

  // The master password changes; the keyring still holds the old one.
  auto changed = run({"passwd"}, {{"Current master password: ", kPassword},
                                 {"New master password: ", "battery staple"},
                                 {"Confirm new password: ", "battery staple"}});
  ASSERT_EQ(changed.status, 0) << changed.screen;
  auto stale = run({"-p", "app", "list", "--keychain"}, {{"Master password: ", "battery staple"}});
  EXPECT_EQ(stale.status, 0) << stale.screen;
  EXPECT_THAT(stale.screen, HasSubstr("Password in the keyring does not open the vault \xE2\x80\x94 prompting.\n"
                                      "Master password: "));
  EXPECT_THAT(stale.out, HasSubstr("API_KEY"));
}

// No Secret Service: a bus address where nobody listens, and none at all.
TEST(KeyringAbsent, TheTextsOfASystemWithoutAKeychain) {
  Sandbox box;
  for (std::string address : {"", "unix:path=/nonexistent/bus"}) {
    Options o;
    if (!address.empty()) o.env["DBUS_SESSION_BUS_ADDRESS"] = address;
    auto check = RunSv(box, {"keychain", "check"}, {}, o);
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, "No sorvane password in Keychain.\n");
    auto removed = RunSv(box, {"keychain", "delete"}, {}, o);
    EXPECT_EQ(removed.status, 1);
    EXPECT_THAT(removed.err, HasSubstr("Error: could not delete keychain entry: keychain is only supported on macOS\n"));
    auto saved = RunSv(box, {"keychain", "save"}, {{"Master password to save: ", "x"}}, o);
    EXPECT_EQ(saved.status, 1);
    EXPECT_THAT(saved.err, HasSubstr("Error: keychain is only supported on macOS\n"));
    EXPECT_THAT(RunSv(box, {"info"}, {}, o).err, HasSubstr("  Keychain  : not set\n"));
  }
}

}  // namespace
}  // namespace sv::e2e
