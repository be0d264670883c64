// The `sync` group and `sync 1password`, which copies one or every project
// of the vault into 1Password as Secure Notes by running 1Password's `op`
// tool. Every line it prints goes to standard error. Main thread only,
// like every command.
#pragma once

#include <memory>

#include "cmd/command.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newSyncOPCmd();
std::unique_ptr<Command> newSync1PasswordCmd();

}  // namespace sv::cmd
