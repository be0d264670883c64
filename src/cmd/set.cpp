/*
 * Adds or updates one secret in the resolved project. The value comes from the second argument or
 * from a prompt and is checked as UTF-8. Then the vault is unlocked, changed, saved and handed to
 * finishWrite.
 */
#include "cmd/secret_commands.hpp"

#include "cmd/output.hpp"
#include "cmd/project.hpp"
#include "cmd/unlock.hpp"
#include "vault/prompt.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newSetCmd() {
  auto cmd = std::make_unique<Command>("set KEY [VALUE]", "Add or update a secret");
  cmd->example =
      "  sv set DB_PASSWORD\n  sv set DB_PASSWORD mysecret\n"
      "  sv set DB_PASSWORD mysecret --project payment-service";
  cmd->args = Args::Range(1, 2);
  cmd->run = [](Command&, const std::vector<std::string>& args) -> Status {
    std::string key = normalizeKeyInput(args[0]);
    if (auto valid = vault::ValidateName(key); !valid) return Wrap("invalid key", valid.error());
    std::string value;
    if (args.size() == 2) {
      value = args[1];
    } else {
      SV_ASSIGN(value, vault::PromptSecret("Value for " + key + ": "));
    }
    // A value JSON cannot carry would otherwise be refused only after the
    // password prompt; say so before asking.
    if (!ValidUtf8(value)) return Fail("invalid value: not valid UTF-8 text");
    // The key and value are settled before unlocking, so a bad key or value fails without a
    // password prompt.
    SV_ASSIGN(Unlocked u, unlockVault());
    std::string project = resolveProject();
    u.vault->Set(project, key, value);
    // finishWrite runs only after Save succeeds; a failed save returns before any push or session
    // step.
    SV_TRY(u.vault->Save(u.path, u.password.View()));
    finishWrite(vault::Writer::kSet, u.path, u.vault.get(), {.project = project, .key = key});
    Err("Set " + key + " in project " + Quote(project) + "\n");
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
