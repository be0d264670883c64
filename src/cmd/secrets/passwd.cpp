/*
 * Implements `passwd`, which re-encrypts an existing vault under a new master password. The
 * current password always comes from the prompt, not from the password sources, and opening the
 * vault with it proves it before the new one is asked for. After the new password and its
 * confirmation, the file's current bytes are written to a backup, and only then is the vault saved
 * under the new password.
 */
#include "cmd/cli/commands.hpp"
#include "cmd/cli/output.hpp"
#include "cmd/secrets/copy_file.hpp"
#include "cmd/secrets/project.hpp"
#include "cmd/secrets/unlock.hpp"
#include "cmd/sync/cloud_hooks.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "vault/files.hpp"
#include "vault/prompt.hpp"
#include "vault/vault.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newPasswdCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("passwd", "Change the master password");
  // Run ignores whatever arguments are given.
  cmd->args = Args::Unchecked();
  cmd->run = [&globals](Command&, const std::vector<std::string>&) -> Status {
    SV_ASSIGN(std::string path, resolveVaultPath(globals));
    // A missing vault is refused here, never created by this command.
    if (!vault::Exists(path)) return Fail("no vault found \xE2\x80\x93 run any command to create one first");
    SV_ASSIGN(Secret current, vault::PromptPassword("Current master password: "));
    // A wrong current password stops here, before either new password is asked for.
    SV_ASSIGN(auto opened, vault::Vault::Open(path, current.View()));
    SV_ASSIGN(Secret fresh, vault::PromptPassword("New master password: "));
    if (fresh.empty()) return Fail("new password must not be empty");
    SV_ASSIGN(Secret confirm, vault::PromptPassword("Confirm new password: "));
    if (confirm != fresh) return Fail("passwords do not match");

    // Never over an earlier copy: two changes within a second keep both.
    auto bytes = platform::ReadFile(path);
    if (!bytes) return Wrap("creating backup before password change", bytes.error());
    auto backup = vault::WriteBackup(vault::Files(path), vault::BackupKind::kPasswdChange, *bytes);
    if (!backup) return Wrap("creating backup before password change", backup.error());
    Err("Backup saved to " + *backup + "\n");
    // A change another process saved meanwhile is read with the current
    // password and kept under the new one.
    if (auto saved = opened->SaveWithNewPassword(path, current.View(), fresh.View()); !saved) {
      return Wrap("saving vault", saved.error());
    }
    // Reached only after the save succeeded; a failed save returns above without it.
    finishWrite(vault::Writer::kPasswd, path, nullptr, {});
    Err("Master password changed.\n");
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
