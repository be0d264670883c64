// `sv completion bash|zsh|fish`: shell scripts generated from the command
// tree, so every command and option the tree has is completed.
#pragma once

#include <memory>

#include "cmd/command.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newCompletionCmd(const Command& root);
std::unique_ptr<Command> newHelpCmd(Command& root);

}  // namespace sv::cmd
