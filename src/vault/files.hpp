// Every path beside one vault file: its lock, its temporary files, its
// backups and its cloud settings. Nothing else in the program spells these
// names. A Files is a plain value; safe to copy and share across threads.
#pragma once

#include <string>

#include "platform/env.hpp"
#include "util/error.hpp"

namespace sv::vault {

enum class BackupKind {
  kManual,        // "vault-STAMP.json", made by `backup`
  kPasswdChange,  // "vault-STAMP-passwd-change.json", before a new password
  kPreRestore,    // "vault-pre-restore-STAMP.json", before a restore
  kPrePull,       // "vault-pre-pull-STAMP[-N].json", before a pull replaces it
};

class Files {
 public:
  explicit Files(std::string vault_path) : vault_(std::move(vault_path)) {}

  const std::string& Vault() const { return vault_; }
  // The advisory lock every replacement of the vault file takes.
  std::string Lock() const { return vault_ + ".lock"; }
  // Written whole, then renamed over the vault by a save or a restore.
  std::string Temp() const { return vault_ + ".tmp"; }
  // The same, for a vault pulled from the cloud store.
  std::string PullTemp() const { return vault_ + ".cloud.tmp"; }
  // "cloud.json" beside a vault named vault.*, else "NAME.cloud.json".
  std::string CloudConfig() const;
  // The "backups" directory beside the vault.
  std::string BackupsDir() const;
  // A backup's path for the local time of when; n > 1 tells apart copies
  // made within one second ("-2", "-3", … before ".json").
  std::string Backup(BackupKind kind, platform::Clock::time_point when, int n = 1) const;

 private:
  std::string vault_;
};

// Writes bytes as a new backup of the given kind, stamped now, in the
// backups directory (made when missing). A name that is taken already,
// by this process or another, is never overwritten: the next free "-N"
// is used. Returns the path written.
Result<std::string> WriteBackup(const Files& files, BackupKind kind, const std::string& bytes);

}  // namespace sv::vault
