/*
 * Provides the `keychain` command group (save, delete, check) over three store functions that, as
 * built here, fail with the same "keychain is only supported on macOS" error for any input. The
 * save subcommand prompts for the master password and returns keychainSet's status, so the command
 * ends with that failure. The delete subcommand wraps keychainDelete's error. The check subcommand
 * prints that no password is stored without calling the store at all.
 */
#include "cmd/keychain.hpp"

#include <cstdio>

#include "vault/prompt.hpp"

namespace sv::cmd {
namespace {

constexpr const char* kUnsupported = "keychain is only supported on macOS";

std::unique_ptr<Command> newKeychainSaveCmd() {
  auto cmd = std::make_unique<Command>("save", "Save the master password to macOS Keychain");
  cmd->args = Args::None();
  cmd->run = [](Command&, const std::vector<std::string>&) -> Status {
    // The prompt comes first, so the user types the password before keychainSet's status decides
    // the outcome.
    SV_ASSIGN(Secret password, vault::PromptPassword("Master password to save: "));
    return keychainSet(password);
  };
  return cmd;
}

std::unique_ptr<Command> newKeychainDeleteCmd() {
  auto cmd = std::make_unique<Command>("delete", "Remove the master password from macOS Keychain");
  cmd->args = Args::None();
  cmd->run = [](Command&, const std::vector<std::string>&) -> Status {
    if (auto deleted = keychainDelete(); !deleted) {
      return Wrap("could not delete keychain entry", deleted.error());
    }
    return {};
  };
  return cmd;
}

std::unique_ptr<Command> newKeychainCheckCmd() {
  auto cmd = std::make_unique<Command>("check", "Check whether a password is stored in macOS Keychain");
  cmd->args = Args::None();
  cmd->run = [](Command&, const std::vector<std::string>&) -> Status {
    // Absence is reported directly, since keychainGet here could only fail.
    std::fputs("No sorvane password in Keychain.\n", stderr);
    return {};
  };
  return cmd;
}

}  // namespace

// None of these reads its input or touches a store.
Result<Secret> keychainGet() { return Fail(kUnsupported); }
Status keychainSet(const Secret&) { return Fail(kUnsupported); }
Status keychainDelete() { return Fail(kUnsupported); }

std::unique_ptr<Command> newKeychainCmd() {
  auto cmd = std::make_unique<Command>("keychain", "Manage the macOS Keychain entry for the master password");
  cmd->AddCommand(newKeychainSaveCmd());
  cmd->AddCommand(newKeychainDeleteCmd());
  cmd->AddCommand(newKeychainCheckCmd());
  return cmd;
}

}  // namespace sv::cmd
