// The root command `sv`: its global options (parsed into the caller's
// GlobalOptions, which every command is handed) and the commands of the table, each made
// only when the command line names it (or help lists them all), so a run
// pays for one command's options. Used from the main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cmd/cli/command.hpp"
#include "cmd/scan/scan.hpp"
#include "cmd/secrets/manage.hpp"
#include "cmd/secrets/project.hpp"

namespace sv::cmd {

// What differs between the programs built from this command tree: their
// version text, what `manage` does once its options are checked and what
// `scan` does once they are parsed. The everyday sv hands the command line
// over to the web manager's program, which serves, or to the scanner's,
// which scans; each main passes its own.
struct Program {
  std::string version;
  // Each is also given the process's arguments as it was started, program
  // name first.
  std::function<Status(const ManageOptions&, const std::vector<std::string>& args)> run_manager;
  std::function<Status(Command&, const ScanOptions&, const std::vector<std::string>& paths,
                       const std::vector<std::string>& args)>
      run_scanner;
};

// The whole tree, its commands made on demand; globals receive the global
// options and must outlive the tree; args are those the runners are given.
std::unique_ptr<Command> newRootCmd(const Program& program, GlobalOptions& globals,
                                    std::vector<std::string> args = {});
// Parses the process's arguments and runs one command; returns the exit status.
int Execute(int argc, char** argv, const Program& program);

}  // namespace sv::cmd
