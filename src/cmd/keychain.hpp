// The keychain store that holds the master password. No keychain exists on
// this platform: every operation fails with "keychain is only supported on
// macOS", and the callers fall back to prompting.
#pragma once

#include <memory>
#include <string>

#include "cmd/command.hpp"
#include "util/error.hpp"
#include "util/secret.hpp"

namespace sv::cmd {

Result<Secret> keychainGet();
Status keychainSet(const Secret& password);
Status keychainDelete();

std::unique_ptr<Command> newKeychainCmd();

}  // namespace sv::cmd
