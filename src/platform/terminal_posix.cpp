#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/terminal.hpp"

namespace sv::platform {
namespace {

// The state to put back if a signal ends the process mid-prompt. Written
// before the handlers are installed, read only by them.
struct termios g_saved_state;
struct sigaction g_old_int, g_old_term, g_old_hup;

extern "C" void RestoreAndReraise(int sig) {
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_state);
  // The line feed that ends every prompt, so the shell starts on a new line.
  std::ignore = ::write(STDERR_FILENO, "\n", 1);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Echo off for the lifetime of the object; the previous state comes back on
// every path, including Ctrl+C and termination.
class EchoOff {
 public:
  Status Enable() {
    if (::tcgetattr(STDIN_FILENO, &g_saved_state) != 0) {
      return std::unexpected(Error::System(std::strerror(errno), errno));
    }
    struct sigaction sa {};
    sa.sa_handler = RestoreAndReraise;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &g_old_int);
    ::sigaction(SIGTERM, &sa, &g_old_term);
    ::sigaction(SIGHUP, &sa, &g_old_hup);
    active_ = true;
    struct termios raw = g_saved_state;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON);
    raw.c_lflag |= ISIG;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW keeps what was typed ahead; flushing would lose a quick answer.
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
      return std::unexpected(Error::System(std::strerror(errno), errno));
    }
    return {};
  }
  ~EchoOff() {
    if (!active_) return;
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_state);
    ::sigaction(SIGINT, &g_old_int, nullptr);
    ::sigaction(SIGTERM, &g_old_term, nullptr);
    ::sigaction(SIGHUP, &g_old_hup, nullptr);
  }

 private:
  bool active_ = false;
};

void DropLastCharacter(std::string& line) {
  // Remove a whole UTF-8 sequence, not just its last byte.
  while (!line.empty()) {
    unsigned char c = static_cast<unsigned char>(line.back());
    line.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

}  // namespace

bool IsStdoutTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

Result<std::string> ReadHiddenLine(const std::string& prompt) {
  EchoOff echo;
  auto enabled = echo.Enable();
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  if (!enabled) return std::unexpected(enabled.error());
  std::string line;
  for (;;) {
    char c = 0;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // A terminal that went away reads as EIO: a failure, not an answer.
    if (n < 0) return std::unexpected(Error::System(std::strerror(errno), errno));
    // End of input, or Ctrl+D, which non-canonical mode delivers as a byte.
    if (n == 0 || c == 0x04) {
      if (line.empty()) return Fail("EOF");
      return line;
    }
    if (c == '\r' || c == '\n') return line;
    if (c == 0x7f || c == 0x08) {
      DropLastCharacter(line);
      continue;
    }
    line += c;
  }
}

std::optional<std::string> ReadLineOrEnd() {
  // Byte by byte, so nothing after the line feed is taken from later prompts.
  std::string line;
  for (;;) {
    char c = 0;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (line.empty()) return std::nullopt;
      return line;
    }
    if (c == '\n') return line;
    line += c;
  }
}

std::string ReadLine() { return ReadLineOrEnd().value_or(""); }

}  // namespace sv::platform
