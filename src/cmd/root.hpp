// The root command `sv`, its global options and the list of commands.
// Global option values are set once by the parser and read afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cmd/command.hpp"

namespace sv::cmd {

struct GlobalOptions {
  std::string project;  // --project / -p
  std::string vault;    // --vault
  std::string password_file;  // --password-file
};
GlobalOptions& Globals();

void SetVersion(std::string version);
std::unique_ptr<Command> newRootCmd();
// The process's arguments as it was started, program name first.
const std::vector<std::string>& ProcessArgs();
// Parses the process's arguments and runs one command; returns the exit status.
int Execute(int argc, char** argv);

}  // namespace sv::cmd
