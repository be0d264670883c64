// The ways a command gets at secrets: a session of the current project, the
// keychain (the desktop's keyring, where one answers), or the master
// password from its source or the prompt (cmd/password_source). Each
// command combines them in its own fixed order. One thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cmd/secrets/project.hpp"
#include "util/error.hpp"
#include "util/secret.hpp"
#include "vault/prompt.hpp"
#include "vault/vault.hpp"

namespace sv::cmd {

struct Unlocked {
  std::unique_ptr<vault::Vault> vault;
  std::string path;
  Secret password;
};

// Pulls the store's copy first when cloud sync is configured, then asks for
// the master password (twice, with confirmation, for a new vault) and opens.
// A new vault is only ever created at the prompt: with a password source
// given and no vault file this fails with "no vault at PATH (...)". A
// command whose standard input carries its data passes kTerminal.
Result<Unlocked> unlockVault(const GlobalOptions& globals,
                             vault::PromptInput input = vault::PromptInput::kStandardInput);
// The current project's secrets from an active session; never prompts, never fails.
std::optional<vault::Secrets> trySession(const GlobalOptions& globals);
// The keychain first, opening the vault with no prompt; without a stored
// password, or with one that no longer opens the vault, this says so and
// falls back to unlockVault.
Result<Unlocked> unlockVaultKeychain(const GlobalOptions& globals);
// Only obtains the master password (for a new vault, a confirmed one).
Result<Secret> promptAndOpen(const GlobalOptions& globals);

}  // namespace sv::cmd
