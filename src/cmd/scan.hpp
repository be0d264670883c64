// The scan command: searches files and trees for leaked credentials and
// prints a report. Built once at start-up; runs on the main thread.
#pragma once

#include <memory>

#include "cmd/command.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newScanCmd();

}  // namespace sv::cmd
