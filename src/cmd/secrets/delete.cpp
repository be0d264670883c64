/*
 * Registers delete, which asks for confirmation unless --yes is given. It then unlocks the vault,
 * removes the key from the resolved project, saves, and runs the post-write step.
 */
#include "cmd/cli/commands.hpp"
#include "cmd/cli/output.hpp"
#include "cmd/secrets/project.hpp"
#include "cmd/secrets/unlock.hpp"
#include "cmd/sync/cloud_hooks.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newDeleteCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("delete KEY", "Remove a secret");
  cmd->args = Args::Exact(1);
  auto yes = std::make_shared<bool>(false);
  cmd->BoolFlag(yes.get(), "yes", 'y', "skip confirmation");
  cmd->run = [&globals, yes](Command&, const std::vector<std::string>& args) -> Status {
    std::string key = normalizeKeyInput(args[0]);
    std::string project = resolveProject(globals);
    // The question comes before unlocking, so a declined delete needs no password; declining still
    // returns success.
    if (!*yes && !Confirm("Delete " + key + " from project " + Quote(project) + "? [y/N] ")) {
      Err("Aborted.\n");
      return {};
    }
    SV_ASSIGN(Unlocked u, unlockVault(globals));
    SV_TRY(u.vault->Delete(project, key));
    SV_TRY(u.vault->Save(u.path, u.password.View()));
    // This is reached only after the save succeeded, since SV_TRY returns on any failure of Delete
    // or Save.
    warnUnrefreshed(
        finishWrite(vault::Writer::kDelete, u.path, u.vault.get(), {.project = project, .key = key}));
    Err("Deleted " + key + " from project " + Quote(project) + "\n");
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
