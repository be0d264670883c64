// `get --copy` on a real X server (Xvfb) with xclip, the clipboard read
// back as a person's paste would read it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e/harness.hpp"

namespace sv::e2e {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr const char* kPassword = "correct horse";

// An X server on a display number it picks itself, for as long as the
// object lives.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::dup2(fds[1], 3);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes the display number once it accepts clients.
    char buf[16] = {};
    ssize_t n = 0;
    for (int i = 0; i < 100 && n <= 0; ++i) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) n = ::read(fds[0], buf, sizeof buf - 1);
    }
    ::close(fds[0]);
    if (n > 0) display_ = ":" + std::string(buf, static_cast<size_t>(n - (buf[n - 1] == '\n' ? 1 : 0)));
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& Name() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/xclip"}) {
      if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed (packages xvfb, xclip)";
    }
    display_ = std::make_unique<VirtualDisplay>();
    ASSERT_FALSE(display_->Name().empty()) << "Xvfb did not start";
    box_.env["DISPLAY"] = display_->Name();
    CreateVault(box_, kPassword, "app", "API_KEY", "k-123 with spaces\nand a second line");
  }

  // What a paste would give now (xclip fails on an empty clipboard: "").
  std::string paste() {
    Options o;
    o.program = "/usr/bin/xclip";
    return RunSv(box_, {"-selection", "clipboard", "-out"}, {}, o).out;
  }
  void copyElsewhere(const std::string& text) {
    Options o;
    o.program = "/usr/bin/xclip";
    o.stdin_data = text;
    RunSv(box_, {"-selection", "clipboard", "-in"}, {}, o);
  }
  Outcome copy(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"-p", "app", "get", "API_KEY", "--copy"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunSv(box_, args, {{"Master password: ", kPassword}});
  }

  Sandbox box_;
  std::unique_ptr<VirtualDisplay> display_;
};

TEST_F(Clipboard, CopiesTheValueAndSaysWhenItClears) {
  // A value of this test's own: its clearer outlives the test, and must
  // find nothing of another test's to clear on a later display.
  ASSERT_EQ(RunSv(box_, {"-p", "app", "set", "LONG_LIVED", "only-in-this-test"},
                  {{"Master password: ", kPassword}}).status, 0);
  auto r = RunSv(box_, {"-p", "app", "get", "LONG_LIVED", "--copy"}, {{"Master password: ", kPassword}});
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_EQ(r.out, "");  // nothing on standard output
  EXPECT_THAT(r.err, HasSubstr("Copied LONG_LIVED to the clipboard; it clears in 45 s.\n"));
  EXPECT_EQ(paste(), "only-in-this-test");

  auto never = copy({"--clear-after", "0"});
  ASSERT_EQ(never.status, 0) << never.screen;
  EXPECT_THAT(never.err, HasSubstr("Copied API_KEY to the clipboard.\n"));
  EXPECT_EQ(paste(), "k-123 with spaces\nand a second line");
}

TEST_F(Clipboard, ClearsOnlyWhatItCopied) {
  auto r = copy({"--clear-after", "1s"});
  ASSERT_EQ(r.status, 0) << r.screen;
  EXPECT_THAT(r.err, HasSubstr("it clears in 1 s.\n"));
  EXPECT_EQ(paste(), "k-123 with spaces\nand a second line");
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(paste(), "");

  // Something else copied meanwhile stays.
  ASSERT_EQ(copy({"--clear-after", "1s"}).status, 0);
  copyElsewhere("the user's own text");
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(paste(), "the user's own text");
}

TEST_F(Clipboard, WithoutADisplayOrToolItSaysWhatIsMissing) {
  Options no_display;
  no_display.env["DISPLAY"] = "";
  auto r = RunSv(box_, {"-p", "app", "get", "API_KEY", "--copy"}, {}, no_display);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: no clipboard: neither WAYLAND_DISPLAY nor DISPLAY is set\n"));
  // Refused before any password is asked.
  EXPECT_THAT(r.screen, ::testing::Not(HasSubstr("Master password")));

  Options no_tool;
  no_tool.env["PATH"] = "/nonexistent";
  auto none = RunSv(box_, {"-p", "app", "get", "API_KEY", "--copy"}, {}, no_tool);
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.err, HasSubstr("Error: no clipboard tool: install xclip or xsel\n"));
  no_tool.env["WAYLAND_DISPLAY"] = "wayland-9";
  EXPECT_THAT(RunSv(box_, {"-p", "app", "get", "API_KEY", "--copy"}, {}, no_tool).err,
              HasSubstr("Error: no clipboard tool: install wl-clipboard (wl-copy and wl-paste)\n"));

  auto bad = RunSv(box_, {"-p", "app", "get", "API_KEY", "--copy", "--clear-after", "soon"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.err, HasSubstr("Error: invalid --clear-after \"soon\""));
}

}  // namespace
}  // namespace sv::e2e
