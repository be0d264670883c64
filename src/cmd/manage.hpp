// The `manage` command. Its option parsing and checks live in sv_cmd; what
// it does next is defined by the program that links them: the web
// manager's program unlocks the vault and serves, while the everyday `sv`,
// which keeps the HTTP server's libraries out of every other command's
// start-up, hands the same command line over to that program.
#pragma once

#include <memory>
#include <string>

#include "cmd/command.hpp"
#include "util/error.hpp"

namespace sv::cmd {

struct ManageOptions {
  int port = 7777;
  std::string bind = "127.0.0.1";
};

std::unique_ptr<Command> newManageCmd();

// The name of the web manager's program, installed beside sv or in
// ../libexec/sv/ from it.
inline constexpr const char* kManagerProgram = "sv-manage";

// Runs the manager for the checked options; returns when it has stopped.
Status runManager(const ManageOptions& options);

}  // namespace sv::cmd
