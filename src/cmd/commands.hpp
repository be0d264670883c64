// Every command's constructor, one file each, and the table that registers
// them under the root.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "cmd/command.hpp"

namespace sv::cmd {

using CommandFactory = std::function<std::unique_ptr<Command>()>;
const std::vector<CommandFactory>& CommandTable();

}  // namespace sv::cmd
