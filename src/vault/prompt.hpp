// Hidden prompts on the terminal: the only places sv reads passwords, secret
// values and tokens. The prompt goes to standard error; so does the line
// feed that follows, whether the reading succeeded or not. One thread only.
#pragma once

#include <string>

#include "util/error.hpp"
#include "util/secret.hpp"

namespace sv::vault {

// Where the answer is typed.
enum class PromptInput {
  kStandardInput,
  // The controlling terminal (/dev/tty), for a command whose standard
  // input carries its data.
  kTerminal,
};

// The typed text trimmed of surrounding white space, in a buffer zeroed on
// release (the line read is zeroed at once).
Result<Secret> PromptPassword(const std::string& prompt, PromptInput input = PromptInput::kStandardInput);
// The typed text exactly as typed.
Result<std::string> PromptSecret(const std::string& prompt);

}  // namespace sv::vault
