/*
 * Builds every path from one vault path or from the data directory. Only StaleTemps reads the
 * disk, listing the vault's directory, and only WriteBackup creates files, choosing the first free
 * copy number for Backup's name.
 */
#include "vault/files.hpp"

#include "platform/files.hpp"

namespace sv::vault {

Result<DataFiles> DataFiles::OfHome() {
  SV_ASSIGN(std::string home, platform::HomeDir());
  return DataFiles(platform::Join(home, ".sorvane"));
}

std::string DataFiles::DefaultVault() const { return platform::Join(dir_, "vault.json"); }
std::string DataFiles::Sessions() const { return platform::Join(dir_, "sessions"); }
std::string DataFiles::AuditLog() const { return platform::Join(dir_, "audit.log"); }

Result<std::string> DefaultVaultPath() {
  SV_ASSIGN(DataFiles data, DataFiles::OfHome());
  return data.DefaultVault();
}

std::string Files::CloudConfig() const {
  std::string name = platform::Base(vault_);
  // Only the last extension is dropped: "a.b.json" gives "a.b.cloud.json", "secrets" gives
  // "secrets.cloud.json", and both "vault.json" and "vault" give "cloud.json".
  if (auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  name = name == "vault" ? "cloud.json" : name + ".cloud.json";
  std::string dir = platform::Dir(vault_);
  // A vault given by bare name gets a bare name back, so "work.json" becomes "work.cloud.json"
  // rather than "./work.cloud.json".
  return dir == "." ? name : platform::Join(dir, name);
}

std::string Files::CloudSynced() const {
  std::string config = CloudConfig();
  // Swaps the ".json" that CloudConfig always ends with, so "cloud.json" becomes "cloud.synced".
  return config.substr(0, config.size() - std::string(".json").size()) + ".synced";
}

std::vector<std::string> Files::StaleTemps() const {
  std::vector<std::string> stale;
  const std::string base = platform::Base(vault_);
  const std::string dir = platform::Dir(vault_);
  auto names = platform::ListDir(dir);
  // An unreadable directory yields an empty list, not an error.
  if (!names) return stale;
  for (const std::string& name : *names) {
    // The fixed names earlier versions wrote through, and the random ones.
    bool temp = name == base + kTempSuffix || name == base + kPullTempSuffix ||
                platform::IsTempNameOf(name, base, kTempSuffix) ||
                platform::IsTempNameOf(name, base, kPullTempSuffix);
    if (temp) stale.push_back(platform::Join(dir, name));
  }
  return stale;
}

std::string Files::BackupsDir() const { return platform::Join(platform::Dir(vault_), "backups"); }

std::string Files::Backup(BackupKind kind, platform::Clock::time_point when, int n) const {
  const std::string stamp = platform::LocalFileStamp(when);
  std::string name;
  switch (kind) {
    case BackupKind::kManual: name = "vault-" + stamp; break;
    case BackupKind::kPasswdChange: name = "vault-" + stamp + "-passwd-change"; break;
    case BackupKind::kPreRestore: name = "vault-pre-restore-" + stamp; break;
    case BackupKind::kPrePull: name = "vault-pre-pull-" + stamp; break;
  }
  // With n = 1 nothing is added; n = 3 gives "vault-STAMP-3.json".
  if (n > 1) name += "-" + std::to_string(n);
  return platform::Join(BackupsDir(), name + ".json");
}

Result<std::string> WriteBackup(const Files& files, BackupKind kind, const std::string& bytes) {
  SV_TRY(platform::MkdirAll(files.BackupsDir(), 0700));
  const auto now = platform::Now();
  // now is taken once, so every attempt shares one stamp and differs only in its suffix. An
  // "exists" failure moves on to the next n; any other failure, or reaching n = 10000, is
  // returned.
  for (int n = 1;; ++n) {
    std::string path = files.Backup(kind, now, n);
    auto written = platform::CreateFileDurably(path, bytes, 0600);
    if (written) return path;
    if (!platform::IsExists(written.error()) || n >= 10000) return std::unexpected(written.error());
  }
}

}  // namespace sv::vault
