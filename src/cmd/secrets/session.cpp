/*
 * Prints on standard error whether the current project has an active session and, if it has one,
 * when it ends; having no active session is a normal outcome, not a failure.
 */
#include "cmd/cli/commands.hpp"
#include "cmd/cli/duration.hpp"
#include "cmd/cli/output.hpp"
#include "cmd/secrets/project.hpp"
#include "platform/env.hpp"
#include "vault/session_store.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newSessionCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("session", "Show current session status");
  cmd->args = Args::None();
  cmd->run = [&globals](Command&, const std::vector<std::string>&) -> Status {
    std::string project = resolveProject(globals);
    vault::SessionStatus info = vault::SessionInfo(sessionOf(globals, project));
    if (!info.active) {
      Err("No active session.\n");
      return {};
    }
    Err("Active session\n");
    Err("  Project : " + project + "\n");
    // The remaining time is the expiry minus the current clock, taken at the moment the line is
    // printed.
    Err("  Expires : " + platform::LocalClockTime(info.expires) + "  (" +
        fmtDuration(info.expires - platform::Now()) + " remaining)\n");
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
