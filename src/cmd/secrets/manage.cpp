#include "cmd/secrets/manage.hpp"

#include "cmd/cli/commands.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newManageCmd(const GlobalOptions& globals,
                                      std::function<Status(const ManageOptions&)> run) {
  auto cmd = std::make_unique<Command>("manage", "Start the web UI for managing secrets");
  cmd->long_help =
      "Opens a local web interface at http://127.0.0.1:7777 for managing projects and secrets.";
  cmd->args = Args::None();
  auto options = std::make_shared<ManageOptions>();
  cmd->IntFlag(&options->port, "port", 0, 7777, "port to listen on");
  cmd->StringFlag(&options->bind, "bind", 0, "127.0.0.1",
                  "address to bind (127.0.0.1 or ::1 only)");
  cmd->run = [&globals, options, run = std::move(run)](Command&, const std::vector<std::string>&) -> Status {
    // Exactly these two spellings: anything else might reach beyond this
    // machine, and the check must come before the password is asked.
    if (options->bind != "127.0.0.1" && options->bind != "::1") {
      return Fail("bind address must be 127.0.0.1 or ::1 for security");
    }
    options->globals = globals;
    return run(*options);
  };
  return cmd;
}

}  // namespace sv::cmd
