#include "cmd/cli/commands.hpp"
#include "cmd/cli/output.hpp"
#include "cmd/secrets/copy_file.hpp"
#include "cmd/secrets/project.hpp"
#include "cmd/secrets/unlock.hpp"
#include "cmd/sync/cloud_hooks.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "vault/files.hpp"
#include "vault/vault.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newRestoreCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("restore <file>", "Restore the vault from a backup file");
  cmd->args = Args::Exact(1);
  auto yes = std::make_shared<bool>(false);
  cmd->BoolFlag(yes.get(), "yes", 'y', "skip confirmation");
  cmd->run = [&globals, yes](Command&, const std::vector<std::string>& args) -> Status {
    const std::string& typed = args[0];
    auto source = platform::EvalSymlinks(typed);
    if (!source) return Fail("backup file not found: " + typed);
    auto st = platform::Stat(*source, true);
    if (!st) return Fail("backup file not found: " + typed);
    if (!st->is_regular) return Fail("backup path must be a regular file: " + typed);
    SV_ASSIGN(std::string path, resolveVaultPath(globals));
    if (!*yes && !Confirm("Restore vault from " + *source + "? This will overwrite " + path + ". [y/N] ")) {
      Err("Aborted.\n");
      return {};
    }
    // Read the backup first: the safety copy below may land on the very
    // file being restored (a restore of a pre-restore copy within a second).
    auto bytes = platform::ReadFile(*source);
    if (!bytes) return Wrap("restoring vault", bytes.error());
    // The safety copy is taken under the vault's lock, with the
    // replacement, so no save can land between them without a copy.
    auto kept = vault::ReplaceVaultFile(path, *bytes, /*keep_copy=*/true);
    if (!kept) return Wrap("restoring vault", kept.error());
    if (!kept->empty()) Err("Current vault saved to " + *kept + "\n");
    finishWrite(vault::Writer::kRestore, path, nullptr, {.source = *source});
    Err("Vault restored from " + *source + "\n");
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
