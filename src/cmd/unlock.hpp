// The ways a command gets at secrets: a session of the current project, the
// keychain (never available here), or the master-password prompt. Each
// command combines them in its own fixed order. One thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "util/error.hpp"
#include "util/secret.hpp"
#include "vault/cloud_client.hpp"
#include "vault/vault.hpp"
#include "vault/writers.hpp"

namespace sv::cmd {

struct Unlocked {
  std::unique_ptr<vault::Vault> vault;
  std::string path;
  Secret password;
};

// Pulls the store's copy first when cloud sync is configured, then asks for
// the master password (twice, with confirmation, for a new vault) and opens.
Result<Unlocked> unlockVault();
// The current project's secrets from an active session; never prompts, never fails.
std::optional<vault::Secrets> trySession();
// The keychain first; on this platform it never has a password, so this
// says so and falls back to unlockVault.
Result<Unlocked> unlockVaultKeychain();
// Only obtains the master password (for a new vault, a confirmed one).
Result<Secret> promptAndOpen();

// Cloud hooks around unlocking and saving; they report on standard error
// and never fail their caller.
void autoPull(const std::string& vault_path);
// The lines of an automatic pull: a kept copy, then a failure or an update.
void reportPull(const vault::SyncReport& report);
// The writer's steps after its successful save (push, session refresh,
// audit line); a failed push is reported here, the rest is returned.
vault::AfterSave finishWrite(vault::Writer writer, const std::string& vault_path,
                             const vault::Vault* opened, const vault::Written& what);

}  // namespace sv::cmd
