/*
 * Implements the `keychain` command group and the three keyring operations behind it, storing the
 * master password in the platform keyring with one entry per vault. Each public operation first
 * checks keychainAvailable and, when no keyring answers, fails with kUnsupported before touching
 * anything. Otherwise it turns the vault path into the entry's name through entryPath and calls
 * the platform keyring. The save subcommand gets the password from the usual sources and proves it
 * against an existing vault before storing it. The check subcommand succeeds whether or not an
 * entry is found.
 */
#include "cmd/secrets/keychain.hpp"

#include <cstdio>

#include "cmd/cli/output.hpp"
#include "cmd/secrets/password_source.hpp"
#include "cmd/secrets/project.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/secret_service.hpp"
#include "vault/vault.hpp"

namespace sv::cmd {
namespace {

// Returned by all three public operations when keychainAvailable is false.
constexpr const char* kUnsupported = "keychain is only supported on macOS";

// The entry's name for the vault: its absolute path with links resolved,
// so every way of naming one vault file finds the same entry.
Result<std::string> entryPath(const GlobalOptions& globals) {
  SV_ASSIGN(std::string path, resolveVaultPath(globals));
  // A relative --vault is made absolute against the working directory: --vault v.json run in
  // /home/me/app names the entry /home/me/app/v.json.
  if (!path.starts_with('/')) {
    SV_ASSIGN(std::string cwd, platform::WorkingDir());
    path = platform::Join(cwd, path);
  }
  // When the links cannot be resolved, the absolute but unresolved path is used as the entry's
  // name.
  if (auto resolved = platform::EvalSymlinks(path)) return *resolved;
  return path;
}

// Without a keyring the password is asked and refused, as where no
// keychain exists; with one it must open the vault (when there is one)
// before it is kept.
Status saveToKeychain(const GlobalOptions& globals) {
  SV_ASSIGN(Secret password, askMasterPassword(globals, "Master password to save: "));
  // Without a keyring this call can only return the kUnsupported failure, so nothing is stored.
  if (!keychainAvailable()) return keychainSet(globals, password);
  SV_ASSIGN(std::string path, resolveVaultPath(globals));
  // A wrong password fails Open here and nothing is stored; with no vault file yet, any password
  // is kept.
  if (vault::Exists(path)) SV_TRY(vault::Vault::Open(path, password.View()));
  SV_TRY(keychainSet(globals, password));
  Err("Master password saved to the keyring.\n");
  return {};
}

std::unique_ptr<Command> newKeychainSaveCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("save", "Save the master password to the keyring");
  cmd->args = Args::None();
  cmd->run = [&globals](Command&, const std::vector<std::string>&) -> Status {
    return saveToKeychain(globals);
  };
  return cmd;
}

std::unique_ptr<Command> newKeychainDeleteCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("delete", "Remove the master password from the keyring");
  cmd->args = Args::None();
  cmd->run = [&globals](Command&, const std::vector<std::string>&) -> Status {
    // keychainDelete also fails when there was no entry, so a second delete reports an error.
    if (auto deleted = keychainDelete(globals); !deleted) {
      return Wrap("could not delete keychain entry", deleted.error());
    }
    Err("Master password removed from the keyring.\n");
    return {};
  };
  return cmd;
}

std::unique_ptr<Command> newKeychainCheckCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("check", "Check whether a password is stored in the keyring");
  cmd->args = Args::None();
  cmd->run = [&globals](Command&, const std::vector<std::string>&) -> Status {
    // Any failure counts as "not found", whether there is no keyring, no entry or a lookup error,
    // and the command still succeeds.
    if (keychainGet(globals)) {
      Err("sorvane password found in the keyring.\n");
    } else {
      Err("No sorvane password in Keychain.\n");
    }
    return {};
  };
  return cmd;
}

}  // namespace

bool keychainAvailable() { return platform::SecretServiceAvailable(); }

Result<Secret> keychainGet(const GlobalOptions& globals) {
  if (!keychainAvailable()) return Fail(kUnsupported);
  SV_ASSIGN(std::string path, entryPath(globals));
  SV_ASSIGN(auto stored, platform::KeyringLookup(path));
  // The lookup succeeded but found no entry for this vault.
  if (!stored) return Fail("no password stored");
  return std::move(*stored);
}

Status keychainSet(const GlobalOptions& globals, const Secret& password) {
  if (!keychainAvailable()) return Fail(kUnsupported);
  SV_ASSIGN(std::string path, entryPath(globals));
  // The label carries the path, so entries of different vaults can be told apart in the keyring.
  return platform::KeyringStore(path, "sv master password (" + path + ")", password);
}

Status keychainDelete(const GlobalOptions& globals) {
  if (!keychainAvailable()) return Fail(kUnsupported);
  SV_ASSIGN(std::string path, entryPath(globals));
  // KeyringClear reports whether an entry existed, and an error from it is passed on as it is.
  SV_ASSIGN(bool removed, platform::KeyringClear(path));
  if (!removed) return Fail("no password stored");
  return {};
}

// A parent with no run of its own; only its three subcommands do work.
std::unique_ptr<Command> newKeychainCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("keychain", "Manage the keyring entry for the master password");
  cmd->AddCommand(newKeychainSaveCmd(globals));
  cmd->AddCommand(newKeychainDeleteCmd(globals));
  cmd->AddCommand(newKeychainCheckCmd(globals));
  return cmd;
}

}  // namespace sv::cmd
