// The options of the `manage` command. Its parsing and checks live in
// sv_cmd; what it does next is passed in by the program (cmd/cli/root's
// Program): the web manager's program unlocks the vault and serves, while
// the everyday `sv`, which keeps the HTTP server's libraries out of every
// other command's start-up, hands the same command line over to that
// program.
#pragma once

#include <string>

#include "cmd/secrets/project.hpp"

namespace sv::cmd {

struct ManageOptions {
  int port = 7777;
  std::string bind = "127.0.0.1";
  GlobalOptions globals;  // the root's options, as given on the same line
};

// The name of the web manager's program, installed beside sv or in
// ../libexec/sv/ from it.
inline constexpr const char* kManagerProgram = "sv-manage";

}  // namespace sv::cmd
