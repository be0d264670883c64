// The keychain store that holds the master password: on this platform the
// desktop's keyring, through the Secret Service, one entry per vault. Where
// no Secret Service answers, every operation fails with "keychain is only
// supported on macOS" and the callers fall back to prompting, as on a
// system without a keychain. One thread only.
#pragma once

#include <memory>
#include <string>

#include "cmd/cli/command.hpp"
#include "cmd/secrets/project.hpp"
#include "util/error.hpp"
#include "util/secret.hpp"

namespace sv::cmd {

inline constexpr const char* kKeyringPasswordFails =
    "Password in the keyring does not open the vault \xE2\x80\x94 prompting.\n";

// True when a keyring answers; the operations below then work on the
// current vault's entry.
bool keychainAvailable();
// The stored password; fails without one ("no password stored").
Result<Secret> keychainGet(const GlobalOptions& globals);
Status keychainSet(const GlobalOptions& globals, const Secret& password);
// Fails with "no password stored" when there was none.
Status keychainDelete(const GlobalOptions& globals);

}  // namespace sv::cmd
