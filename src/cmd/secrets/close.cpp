#include "cmd/cli/commands.hpp"
#include "cmd/cli/output.hpp"
#include "cmd/secrets/project.hpp"
#include "vault/session_store.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newCloseCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("close", "Revoke the current session");
  cmd->args = Args::None();
  cmd->run = [&globals](Command&, const std::vector<std::string>&) -> Status {
    // A session whose file stays (a read-only home) still serves its
    // secrets: that is no revocation.
    if (auto closed = vault::DeleteSession(sessionOf(globals, resolveProject(globals))); !closed) {
      return Wrap("closing session", closed.error());
    }
    Err("Session closed.\n");
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
