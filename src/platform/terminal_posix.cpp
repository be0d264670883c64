#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/terminal.hpp"
#include "platform/posix_error.hpp"

namespace sv::platform {
namespace {

// The states the handlers move between, and the prompt to show again after
// a stop. Written before the handlers are installed, read only by them.
struct termios g_saved_state;
struct termios g_hidden_state;
const char* g_prompt = "";
size_t g_prompt_size = 0;
// The terminal being read: standard input, or the controlling terminal.
int g_input_fd = STDIN_FILENO;

// The signals that end the process (the terminal is put back before it
// dies), then Ctrl+Z and the continue after it.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
struct sigaction g_old_actions[std::size(kHandledSignals)];

extern "C" void RestoreAndReraise(int sig) {
  ::tcsetattr(g_input_fd, TCSADRAIN, &g_saved_state);
  // The line feed that ends every prompt, so the shell starts on a new line.
  std::ignore = ::write(STDERR_FILENO, "\n", 1);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Ctrl+Z: the shell gets back the terminal as it left it, then the process
// stops. The signal is raised again with its default action, so a process
// group that no shell controls (where the system ignores stops) reads on.
extern "C" void RestoreAndStop(int sig) {
  int saved_errno = errno;
  ::tcsetattr(g_input_fd, TCSADRAIN, &g_saved_state);
  std::ignore = ::write(STDERR_FILENO, "\n", 1);
  struct sigaction dfl {}, mine {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, &mine);
  ::raise(sig);  // pending until unblocked just below, and stops there
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::sigaction(sig, &mine, nullptr);
  // Back from the stop, or the stop was ignored: hidden again either way.
  ::tcsetattr(g_input_fd, TCSANOW, &g_hidden_state);
  errno = saved_errno;
}

// Continued (after Ctrl+Z and fg, or SIGSTOP): the shell has set the
// terminal to its own liking meanwhile. Echo goes off again, and the prompt
// shows again so the user knows what is being asked; what was typed before
// the stop is kept.
extern "C" void HideAgain(int) {
  int saved_errno = errno;
  ::tcsetattr(g_input_fd, TCSANOW, &g_hidden_state);
  std::ignore = ::write(STDERR_FILENO, g_prompt, g_prompt_size);
  errno = saved_errno;
}

sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kHandledSignals) sigaddset(&set, sig);
  return set;
}

// Echo off for the lifetime of the object; the previous state comes back on
// every path: Ctrl+C, Ctrl+\, termination, hang-up, and Ctrl+Z until fg.
class EchoOff {
 public:
  Status Enable(int fd, const std::string& prompt) {
    g_input_fd = fd;
    if (::tcgetattr(g_input_fd, &g_saved_state) != 0) {
      return std::unexpected(posix::Reason(errno));
    }
    g_hidden_state = g_saved_state;
    g_hidden_state.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON);
    g_hidden_state.c_lflag |= ISIG;
    g_hidden_state.c_cc[VMIN] = 1;
    g_hidden_state.c_cc[VTIME] = 0;
    g_prompt = prompt.c_str();
    g_prompt_size = prompt.size();

    // One handler at a time: a stop inside the handling of an ending
    // signal would leave the terminal half put back.
    struct sigaction sa {};
    sa.sa_mask = handledSignals();
    for (size_t i = 0; i < std::size(kHandledSignals); ++i) {
      int sig = kHandledSignals[i];
      sa.sa_handler = sig == SIGTSTP ? RestoreAndStop : sig == SIGCONT ? HideAgain : RestoreAndReraise;
      ::sigaction(sig, &sa, &g_old_actions[i]);
    }
    active_ = true;
    // TCSANOW keeps what was typed ahead; flushing would lose a quick answer.
    if (::tcsetattr(g_input_fd, TCSANOW, &g_hidden_state) != 0) {
      return std::unexpected(posix::Reason(errno));
    }
    return {};
  }
  ~EchoOff() {
    if (!active_) return;
    // Held back while the state is put back, so a late SIGCONT cannot hide
    // the input again afterwards; what came meanwhile is then handled as
    // before the prompt.
    sigset_t handled = handledSignals(), before;
    ::pthread_sigmask(SIG_BLOCK, &handled, &before);
    ::tcsetattr(g_input_fd, TCSADRAIN, &g_saved_state);
    for (size_t i = 0; i < std::size(kHandledSignals); ++i) {
      ::sigaction(kHandledSignals[i], &g_old_actions[i], nullptr);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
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

// Reads the hidden line from fd, which must stay open for the whole call.
Result<std::string> ReadHiddenLineOn(int fd, const std::string& prompt) {
  EchoOff echo;
  auto enabled = echo.Enable(fd, prompt);
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  if (!enabled) return std::unexpected(enabled.error());
  // Room for any typed answer, so growing never leaves a copy of a password
  // in freed memory; the caller zeroes the buffer when done with it.
  std::string line;
  line.reserve(4096);
  for (;;) {
    char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // A terminal that went away reads as EIO: a failure, not an answer.
    if (n < 0) return std::unexpected(posix::Reason(errno));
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

// The controlling terminal, opened for reading and writing, or -1.
int OpenControllingTerminal() { return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

}  // namespace

bool IsStdoutTerminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool IsStderrTerminal() { return ::isatty(STDERR_FILENO) == 1; }

Result<std::string> ReadHiddenLine(const std::string& prompt) {
  return ReadHiddenLineOn(STDIN_FILENO, prompt);
}

bool HasControllingTerminal() {
  int fd = OpenControllingTerminal();
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

Result<std::string> ReadHiddenLineFromTerminal(const std::string& prompt) {
  int fd = OpenControllingTerminal();
  if (fd < 0) return std::unexpected(posix::Reason(errno));
  auto line = ReadHiddenLineOn(fd, prompt);
  ::close(fd);
  return line;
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
