#include "cmd/cli/commands.hpp"

#include "cmd/cli/output.hpp"
#include "cmd/secrets/project.hpp"
#include "cmd/secrets/unlock.hpp"
#include "cmd/sync/cloud_hooks.hpp"
#include "platform/standard_input.hpp"
#include "vault/prompt.hpp"
#include "vault/vault.hpp"

namespace sv::cmd {
namespace {

// The value piped in, without the line feed that `echo` and most files end
// with; anything longer than a value may be is refused, not cut.
Result<std::string> readValueFromStdin() {
  SV_ASSIGN(std::string value, platform::ReadStandardInput(vault::kMaxValueBytes + 1));
  if (value.ends_with('\n')) value.pop_back();
  if (value.size() > vault::kMaxValueBytes) {
    return Fail("invalid value: larger than " + std::to_string(vault::kMaxValueBytes) + " bytes (1 MiB)");
  }
  return value;
}

}  // namespace

std::unique_ptr<Command> newSetCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("set KEY [VALUE]", "Add or update a secret");
  cmd->example =
      "  sv set DB_PASSWORD\n  sv set DB_PASSWORD mysecret\n"
      "  sv set DB_PASSWORD mysecret --project payment-service\n"
      "  openssl rand -hex 32 | sv set SESSION_KEY --stdin";
  cmd->args = Args::Range(1, 2);
  auto from_stdin = std::make_shared<bool>(false);
  cmd->BoolFlag(from_stdin.get(), "stdin", 0,
                "read the value from standard input to its end, one trailing line feed removed "
                "(from a terminal: until Ctrl+D, as cat reads)");
  cmd->run = [&globals, from_stdin](Command&, const std::vector<std::string>& args) -> Status {
    std::string key = normalizeKeyInput(args[0]);
    if (auto valid = vault::ValidateName(key); !valid) return Wrap("invalid key", valid.error());
    if (*from_stdin && args.size() == 2) return Fail("--stdin takes the value from standard input, not as an argument");
    std::string value;
    if (*from_stdin) {
      SV_ASSIGN(value, readValueFromStdin());
    } else if (args.size() == 2) {
      value = args[1];
    } else {
      SV_ASSIGN(value, vault::PromptSecret("Value for " + key + ": "));
    }
    // A value JSON cannot carry would otherwise be refused only after the
    // password prompt; say so before asking.
    if (!ValidUtf8(value)) return Fail("invalid value: not valid UTF-8 text");
    // Standard input is spent on the value: the password is typed on the terminal.
    SV_ASSIGN(Unlocked u, unlockVault(globals, *from_stdin ? vault::PromptInput::kTerminal
                                                           : vault::PromptInput::kStandardInput));
    std::string project = resolveProject(globals);
    u.vault->Set(project, key, value);
    SV_TRY(u.vault->Save(u.path, u.password.View()));
    warnUnrefreshed(
        finishWrite(vault::Writer::kSet, u.path, u.vault.get(), {.project = project, .key = key}));
    Err("Set " + key + " in project " + Quote(project) + "\n");
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
