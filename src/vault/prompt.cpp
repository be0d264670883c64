/*
 * Reads a hidden line from standard input or the controlling terminal. PromptPassword trims it
 * into a Secret, and PromptSecret returns it untouched from standard input.
 */
#include "vault/prompt.hpp"

#include <cstdio>

#include "platform/terminal.hpp"
#include "util/text.hpp"

namespace sv::vault {

namespace {

Result<std::string> readHidden(const std::string& prompt, PromptInput input) {
  auto line = input == PromptInput::kTerminal ? platform::ReadHiddenLineFromTerminal(prompt)
                                              : platform::ReadHiddenLine(prompt);
  // Written whatever the read returned, so the next output starts on a fresh line.
  std::fputs("\n", stderr);
  std::fflush(stderr);
  return line;
}

}  // namespace

Result<std::string> PromptSecret(const std::string& prompt) {
  return readHidden(prompt, PromptInput::kStandardInput);
}

Result<Secret> PromptPassword(const std::string& prompt, PromptInput input) {
  SV_ASSIGN(std::string line, readHidden(prompt, input));
  std::string trimmed = TrimSpace(line);
  Secret password(trimmed);
  // Both plain copies are zeroed once the Secret holds the trimmed text.
  Wipe(line);
  Wipe(trimmed);
  return password;
}

}  // namespace sv::vault
