// `sv completion bash|zsh|fish`: shell scripts generated from the command
// tree, so every command and option the tree has is completed, with the
// values of a few options and, from an open session, key names.
#pragma once

#include <memory>

#include "cmd/command.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newCompletionCmd(const Command& root);
std::unique_ptr<Command> newHelpCmd(Command& root);
// `sv __complete keys`, hidden: the current project's key names, one a line,
// from an open session only. Without one it prints nothing and succeeds:
// a completion never asks for a password.
std::unique_ptr<Command> newCompleteCmd();

}  // namespace sv::cmd
