// Every path sv keeps: beside one vault file (Files: its lock, its
// temporary files, its backups and its cloud settings) and in the user's
// data directory (DataFiles: the default vault, the sessions, the audit
// log). Nothing else in the program spells these names. Both are plain
// values; safe to copy and share across threads.
#pragma once

#include <string>
#include <vector>

#include "platform/env.hpp"
#include "util/error.hpp"

namespace sv::vault {

enum class BackupKind {
  kManual,        // "vault-STAMP.json", made by `backup`
  kPasswdChange,  // "vault-STAMP-passwd-change.json", before a new password
  kPreRestore,    // "vault-pre-restore-STAMP.json", before a restore
  kPrePull,       // "vault-pre-pull-STAMP[-N].json", before a pull replaces it
};

// The data directory ~/.sorvane and what it holds.
class DataFiles {
 public:
  // The current user's; the home directory's error is passed on unchanged.
  static Result<DataFiles> OfHome();

  const std::string& Dir() const { return dir_; }
  std::string DefaultVault() const;  // "vault.json"
  std::string Sessions() const;      // "sessions", one file pair per session
  std::string AuditLog() const;      // "audit.log"

 private:
  explicit DataFiles(std::string dir) : dir_(std::move(dir)) {}
  std::string dir_;
};

// DataFiles::OfHome().DefaultVault().
Result<std::string> DefaultVaultPath();

class Files {
 public:
  explicit Files(std::string vault_path) : vault_(std::move(vault_path)) {}

  const std::string& Vault() const { return vault_; }
  // The advisory lock every replacement of the vault file takes.
  std::string Lock() const { return vault_ + ".lock"; }
  // The suffix of the temporary files written whole, then renamed over the
  // vault by a save or a restore (platform::WriteTempFile names them with a
  // fresh random part each time), and of those of a vault pulled from the
  // cloud store. Only writers holding Lock() have such files.
  static constexpr const char* kTempSuffix = ".tmp";
  static constexpr const char* kPullTempSuffix = ".cloud.tmp";
  // Temporary files beside the vault that no writer holding Lock() owns:
  // left by a process killed during its save. Only meaningful under Lock().
  std::vector<std::string> StaleTemps() const;
  // Held across a cloud push's upload and a pull's download and replacement,
  // so uploads never land out of order and a pull never reads a store that
  // an upload in flight is about to change.
  std::string SyncLock() const { return vault_ + ".sync.lock"; }
  // The hash of the bytes last pushed to or pulled from the cloud store,
  // beside the cloud settings: "cloud.synced" or "NAME.cloud.synced".
  std::string CloudSynced() const;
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
