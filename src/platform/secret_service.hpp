// The desktop's keyring through the Secret Service, the freedesktop.org
// D-Bus interface that GNOME Keyring and KWallet serve. libsecret is loaded
// the first time the keyring is asked about, so commands that never ask
// pay nothing for it at start-up.
//
// One entry per vault: the attributes application=sv and vault=PATH (the
// caller passes the vault's resolved path), so `secret-tool lookup
// application sv vault PATH` finds it too.
//
// Threads: one call at a time (libsecret's blocking calls run a main loop
// of their own); the answer to SecretServiceAvailable is kept for the
// process.
#pragma once

#include <optional>
#include <string>

#include "util/error.hpp"
#include "util/secret.hpp"

namespace sv::platform {

// True when a Secret Service answers on the session bus. False, without
// loading anything, when DBUS_SESSION_BUS_ADDRESS is unset or empty; false
// when libsecret cannot be loaded or nobody answers (no bus at that
// address, no service on it, one that cannot be started).
bool SecretServiceAvailable();

// The password stored for the vault, or nullopt when there is none. Fails
// with "keyring: REASON" when the service refused (a locked keyring whose
// unlocking was dismissed, for one) or is not available.
Result<std::optional<Secret>> KeyringLookup(const std::string& vault_path);
// Stores (or replaces) the vault's entry in the default collection under
// the given label. Fails with "keyring: REASON".
Status KeyringStore(const std::string& vault_path, const std::string& label, const Secret& password);
// Removes the vault's entry; false when there was none. Fails with
// "keyring: REASON".
Result<bool> KeyringClear(const std::string& vault_path);

}  // namespace sv::platform
