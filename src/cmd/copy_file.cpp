/*
 * Thin helpers over platform file calls: they copy a whole file, replace the vault file while
 * holding the vault's lock file, and locate the backups directory. Both writes create the parent
 * directory with mode 0700 and write the file with mode 0600 through a ".tmp" sibling.
 */
#include "cmd/copy_file.hpp"

#include "platform/files.hpp"

namespace sv::cmd {

Status copyFile(const std::string& src, const std::string& dst) {
  SV_ASSIGN(std::string bytes, platform::ReadFile(src));
  SV_TRY(platform::MkdirAll(platform::Dir(dst), 0700));
  return platform::ReplaceFile(dst, bytes, 0600, ".tmp");
}

bool fileExists(const std::string& path) { return platform::Exists(path); }

Status replaceVaultFile(const std::string& vault_path, const std::string& bytes) {
  SV_TRY(platform::MkdirAll(platform::Dir(vault_path), 0700));
  SV_ASSIGN(auto lock, platform::FileLock::Acquire(vault_path + ".lock"));
  return platform::ReplaceFile(vault_path, bytes, 0600, ".tmp");
}

std::string backupsDir(const std::string& vault_path) {
  return platform::Join(platform::Dir(vault_path), "backups");
}

}  // namespace sv::cmd
