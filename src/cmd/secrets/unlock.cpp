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
Status refuseNewVaultWithoutPrompt(const std::string& path) {
  if (!passwordSourceGiven()) return {};
  return Fail("no vault at " + path + " (create it with a terminal: sv set KEY)");
}

}  // namespace

Result<Unlocked> unlockVault(vault::PromptInput input) {
  SV_ASSIGN(std::string path, resolveVaultPath());
  autoPull(path);
  Secret password;
  if (!vault::Exists(path)) {
    SV_TRY(refuseNewVaultWithoutPrompt(path));
    SV_TRY(requireTerminal(input));
    Err(kNoVault);
    SV_ASSIGN(password, promptMasterPassword("Set master password: ", input));
    if (password.empty()) return Fail("master password must not be empty");
    SV_ASSIGN(Secret confirm, promptMasterPassword("Confirm master password: ", input));
    if (confirm != password) return Fail("passwords do not match");
  } else {
    SV_ASSIGN(password, askMasterPassword("Master password: ", input));
  }
  SV_ASSIGN(auto opened, vault::Vault::Open(path, password.View()));
  return Unlocked{std::move(opened), path, std::move(password)};
}

std::optional<vault::Secrets> trySession() {
  std::string project = resolveProject();
  auto loaded = vault::LoadSession(sessionOf(project));
  if (!loaded) return std::nullopt;
  return *loaded;
}

Result<Unlocked> unlockVaultKeychain() {
  SV_ASSIGN(std::string path, resolveVaultPath());
  if (auto password = keychainGet(); password) {
    if (auto opened = vault::Vault::Open(path, password->View())) {
      return Unlocked{std::move(*opened), path, std::move(*password)};
    }
    Err(kKeyringPasswordFails);
    return unlockVault();
  }
  if (!passwordSourceGiven()) Err("No password in Keychain \xE2\x80\x94 prompting.\n");
  return unlockVault();
}

Result<Secret> promptAndOpen() {
  SV_ASSIGN(std::string path, resolveVaultPath());
  if (vault::Exists(path)) return askMasterPassword("Master password: ");
  SV_TRY(refuseNewVaultWithoutPrompt(path));
  Err(kNoVault);
  SV_ASSIGN(Secret password, vault::PromptPassword("Set master password: "));
  SV_ASSIGN(Secret confirm, vault::PromptPassword("Confirm master password: "));
  if (confirm != password) return Fail("passwords do not match");
  return password;
}

}  // namespace sv::cmd
