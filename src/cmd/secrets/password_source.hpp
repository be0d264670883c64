// Where the master password comes from when nobody types it: the first of
// --password-file FILE, SV_PASSWORD_FILE and SV_PASSWORD_COMMAND that is
// given (set and not empty), asked only where a command would otherwise
// show the master-password prompt. With none of them the prompt appears,
// on standard input or, when standard input carries the command's data,
// on the controlling terminal. One thread only.
#pragma once

#include <string>
#include <vector>

#include "cmd/secrets/project.hpp"
#include "util/error.hpp"
#include "util/secret.hpp"
#include "vault/prompt.hpp"

namespace sv::cmd {

// True when one of the three sources is given.
bool passwordSourceGiven(const GlobalOptions& globals);

// The master password from the first source given, else the answer to
// the prompt read from `input`. A password file must be a regular file of
// at most 4 KiB that only its owner can read or write; its first line is
// the password. The command runs without a shell (split on blanks, no
// expansion), its standard output's first line being the password; it is
// stopped after 30 s. Both lines are trimmed of surrounding white space,
// as a typed answer is. Fails with what went wrong with the source, or
// with "no terminal for the master password (use --password-file)" when
// the terminal is to be read and there is none.
Result<Secret> askMasterPassword(const GlobalOptions& globals, const std::string& prompt,
                                 vault::PromptInput input = vault::PromptInput::kStandardInput);
// Only the prompt, for the questions no source answers (a new vault's
// password and its confirmation), with the same terminal rule.
Result<Secret> promptMasterPassword(const std::string& prompt, vault::PromptInput input);

// Fails with the no-terminal error above when input is the terminal and
// there is none, for a caller that would say something before asking.
Status requireTerminal(vault::PromptInput input);

// env ("NAME=value" entries) without the variables that name a source, so
// that no program sv starts learns where the master password is kept.
std::vector<std::string> withoutPasswordSources(std::vector<std::string> env);

}  // namespace sv::cmd
