/*
 * Registers the backup command, which copies the encrypted vault either to a path the user names
 * or to a new file in the vault's backups directory. It reports where the copy went on standard
 * error.
 */
#include "cmd/cli/commands.hpp"
#include "cmd/cli/output.hpp"
#include "cmd/secrets/copy_file.hpp"
#include "cmd/secrets/project.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "vault/files.hpp"

namespace sv::cmd {

std::unique_ptr<Command> newBackupCmd(const GlobalOptions& globals) {
  auto cmd = std::make_unique<Command>("backup [file]", "Back up the vault to a file");
  cmd->long_help =
      "Copy the encrypted vault to a timestamped file in ~/.sorvane/backups/,\n"
      "or to the path you specify.";
  cmd->args = Args::AtMost(1);
  // globals is captured by reference, so it must outlive the command. A missing vault fails here,
  // before any directory or file is created.
  cmd->run = [&globals](Command&, const std::vector<std::string>& args) -> Status {
    SV_ASSIGN(std::string path, resolveVaultPath(globals));
    if (!fileExists(path)) return Fail("no vault found at " + path);
    std::string dest;
    if (!args.empty()) {
      dest = args[0];
      // An explicit destination goes through copyFile, which replaces any file already at that
      // path, unlike the timestamped branch.
      if (auto copied = copyFile(path, dest); !copied) return Wrap("backing up vault", copied.error());
    } else {
      // A timestamped name that is taken already gets "-2", "-3", …: an
      // earlier backup is never overwritten.
      const vault::Files files(path);
      if (auto made = platform::MkdirAll(files.BackupsDir(), 0700); !made) {
        return Wrap("creating backup directory", made.error());
      }
      auto bytes = platform::ReadFile(path);
      if (!bytes) return Wrap("backing up vault", bytes.error());
      auto written = vault::WriteBackup(files, vault::BackupKind::kManual, *bytes);
      if (!written) return Wrap("backing up vault", written.error());
      dest = *written;
    }
    Err("Vault backed up to " + dest + "\n");
    return {};
  };
  return cmd;
}

}  // namespace sv::cmd
