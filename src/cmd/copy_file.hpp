// Byte-for-byte copies of the encrypted vault file, made durably: the copy
// is written beside the destination, flushed to disk and renamed into
// place, so the destination is always either the old file or the whole copy.
#pragma once

#include <string>

#include "util/error.hpp"

namespace sv::cmd {

Status copyFile(const std::string& src, const std::string& dst);
bool fileExists(const std::string& path);
// Puts bytes in the vault file's place, under the same lock as a save, so a
// restore never shares the temporary file with a concurrent save.
Status replaceVaultFile(const std::string& vault_path, const std::string& bytes);
// The "backups" directory beside the vault file.
std::string backupsDir(const std::string& vault_path);

}  // namespace sv::cmd
