// Where command output goes: standard output carries only what is meant to
// be captured (values, lists); everything else goes to standard error.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/terminal.hpp"
#include "util/error.hpp"
#include "util/text.hpp"

namespace sv::cmd {

// The errno of the first write to standard output that failed, 0 while
// none has: a value or a .env text cut short on a full disk must not end
// the command as a success.
inline int& stdoutFailure() {
  static int err = 0;
  return err;
}

inline void Out(const std::string& text) {
  errno = 0;
  bool whole = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  whole = std::fflush(stdout) == 0 && whole;
  if (!whole && stdoutFailure() == 0) stdoutFailure() = errno != 0 ? errno : EIO;
}

// Success when everything given to Out reached standard output; otherwise
// "write standard output: REASON" with the system's errno.
inline Status OutWritten() {
  if (int err = stdoutFailure(); err != 0) {
    return Wrap("write standard output", Error::System(std::strerror(err), err));
  }
  return {};
}

inline void Err(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Text from a file the user named, for standard error: on a terminal its
// control characters are shown escaped, so a hostile file cannot drive the
// terminal; piped elsewhere it stays exactly as the file has it.
inline std::string ErrShown(const std::string& text) {
  static const bool terminal = platform::IsStderrTerminal();
  return terminal ? TerminalSafe(text, ShowControls::Escaped) : text;
}

// Asks a yes-or-no question on standard error; only "y" in either case,
// with surrounding white space, says yes. End of input says no.
inline bool Confirm(const std::string& question) {
  Err(question);
  std::string answer = ToLower(TrimSpace(platform::ReadLine()));
  return answer == "y";
}

}  // namespace sv::cmd
