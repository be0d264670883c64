// Constructors of the commands that work on secrets, sessions, the project
// and the vault file, one source file each.
#pragma once

#include <memory>

#include "cmd/command.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newSetCmd();
std::unique_ptr<Command> newGetCmd();
std::unique_ptr<Command> newDeleteCmd();
std::unique_ptr<Command> newListCmd();
std::unique_ptr<Command> newOpenCmd();
std::unique_ptr<Command> newCloseCmd();
std::unique_ptr<Command> newSessionCmd();
std::unique_ptr<Command> newInitCmd();
std::unique_ptr<Command> newInfoCmd();
std::unique_ptr<Command> newPasswdCmd();
std::unique_ptr<Command> newBackupCmd();
std::unique_ptr<Command> newRestoreCmd();
std::unique_ptr<Command> newImportCmd();
std::unique_ptr<Command> newRunCmd();

}  // namespace sv::cmd
