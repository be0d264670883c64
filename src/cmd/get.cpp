/*
 * Implements get. It normalizes the key and looks it up in an open session's secrets when
 * trySession returns them, unlocking the vault only when there is no session. Either path prints
 * the value as stored or fails with the same not-found message.
 */
#include "cmd/output.hpp"
#include "cmd/project.hpp"
#include "cmd/secret_commands.hpp"
#include "cmd/unlock.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newGetCmd() {
  auto cmd = std::make_unique<Command>("get KEY", "Print a secret value");
  cmd->args = Args::Exact(1);
  cmd->run = [](Command&, const std::vector<std::string>& args) -> Status {
    std::string key = normalizeKeyInput(args[0]);
    std::string project = resolveProject();
    auto not_found = [&] {
      return Fail("key " + Quote(key) + " not found in project " + Quote(project));
    };
    if (auto secrets = trySession()) {
      auto it = secrets->find(key);
      if (it == secrets->end()) return not_found();
      Out(it->second);
      return {};
    }
    SV_ASSIGN(Unlocked u, unlockVault());
    auto [value, found] = u.vault->Get(project, key);
    if (!found) return not_found();
    Out(value);  // exactly as stored: no line feed after it
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
