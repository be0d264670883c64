#include "vault/prompt.hpp"

#include <cstdio>

#include "platform/terminal.hpp"
#include "util/text.hpp"

namespace sv::vault {

Result<std::string> PromptSecret(const std::string& prompt) {
  auto line = platform::ReadHiddenLine(prompt);
  std::fputs("\n", stderr);
  std::fflush(stderr);
  return line;
}

Result<std::string> PromptPassword(const std::string& prompt) {
  SV_ASSIGN(std::string line, PromptSecret(prompt));
  return TrimSpace(line);
}

}  // namespace sv::vault
