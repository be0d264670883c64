// Where command output goes: standard output carries only what is meant to
// be captured (values, lists); everything else goes to standard error.
#pragma once

#include <cstdio>
#include <string>

#include "platform/terminal.hpp"
#include "util/text.hpp"

namespace sv::cmd {

inline void Out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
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
