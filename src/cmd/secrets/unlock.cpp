/*
 * Gets a command an opened vault or its master password. unlockVault pulls from the cloud first,
 * then either creates a vault with a password typed twice or asks for the existing one, and opens
 * it. unlockVaultKeychain tries the keychain's password first and falls back to unlockVault.
 * trySession reads a session without prompting, and promptAndOpen only obtains the password. A new
 * vault is refused whenever a password source is given, so a new vault's password only comes from
 * typed input.
 */
#include "cmd/secrets/unlock.hpp"

#include "cmd/cli/output.hpp"
#include "cmd/secrets/keychain.hpp"
#include "cmd/secrets/password_source.hpp"
#include "cmd/secrets/project.hpp"
#include "cmd/sync/cloud_hooks.hpp"
#include "vault/prompt.hpp"
#include "vault/session_store.hpp"

namespace sv::cmd {
namespace {

constexpr const char* kNoVault = "No vault found \xE2\x80\x93 creating a new one.\n";

// A master password that no one typed twice must never become one.
Status refuseNewVaultWithoutPrompt(const GlobalOptions& globals, const std::string& path) {
  // With no password source given, the password will be typed, so creation may go ahead.
  if (!passwordSourceGiven(globals)) return {};
  return Fail("no vault at " + path + " (create it with a terminal: sv set KEY)");
}

}  // namespace

Result<Unlocked> unlockVault(const GlobalOptions& globals, vault::PromptInput input) {
  SV_ASSIGN(std::string path, resolveVaultPath(globals));
  autoPull(path);
  Secret password;
  if (!vault::Exists(path)) {
    // The refusal for a given password source is checked before requireTerminal and before the
    // notice, so no prompt is shown when creation is refused.
    SV_TRY(refuseNewVaultWithoutPrompt(globals, path));
    SV_TRY(requireTerminal(input));
    Err(kNoVault);
    SV_ASSIGN(password, promptMasterPassword("Set master password: ", input));
    // An empty first password fails before the confirmation is asked for.
    if (password.empty()) return Fail("master password must not be empty");
    SV_ASSIGN(Secret confirm, promptMasterPassword("Confirm master password: ", input));
    if (confirm != password) return Fail("passwords do not match");
  } else {
    SV_ASSIGN(password, askMasterPassword(globals, "Master password: ", input));
  }
  SV_ASSIGN(auto opened, vault::Vault::Open(path, password.View()));
  return Unlocked{std::move(opened), path, std::move(password)};
}

std::optional<vault::Secrets> trySession(const GlobalOptions& globals) {
  std::string project = resolveProject(globals);
  auto loaded = vault::LoadSession(sessionOf(globals, project));
  if (!loaded) return std::nullopt;
  return *loaded;
}

Result<Unlocked> unlockVaultKeychain(const GlobalOptions& globals) {
  SV_ASSIGN(std::string path, resolveVaultPath(globals));
  // A keychain password that opens the vault skips both the prompt and the pull that unlockVault
  // does first. One that fails to open the vault is reported, and the normal path is taken
  // instead.
  if (auto password = keychainGet(globals); password) {
    if (auto opened = vault::Vault::Open(path, password->View())) {
      return Unlocked{std::move(*opened), path, std::move(*password)};
    }
    Err(kKeyringPasswordFails);
    return unlockVault(globals);
  }
  if (!passwordSourceGiven(globals)) Err("No password in Keychain \xE2\x80\x94 prompting.\n");
  return unlockVault(globals);
}

Result<Secret> promptAndOpen(const GlobalOptions& globals) {
  SV_ASSIGN(std::string path, resolveVaultPath(globals));
  if (vault::Exists(path)) return askMasterPassword(globals, "Master password: ");
  SV_TRY(refuseNewVaultWithoutPrompt(globals, path));
  Err(kNoVault);
  SV_ASSIGN(Secret password, vault::PromptPassword("Set master password: "));
  SV_ASSIGN(Secret confirm, vault::PromptPassword("Confirm master password: "));
  if (confirm != password) return Fail("passwords do not match");
  return password;
}

}  // namespace sv::cmd
