/*
 * Reads the whole source into memory, creates the destination's directory with mode 0700, then
 * replaces the destination with a 0600 copy via a ".tmp" file.
 */
#include "cmd/secrets/copy_file.hpp"

#include "platform/files.hpp"

namespace sv::cmd {

Status copyFile(const std::string& src, const std::string& dst) {
  SV_ASSIGN(std::string bytes, platform::ReadFile(src));
  SV_TRY(platform::MkdirAll(platform::Dir(dst), 0700));
  return platform::ReplaceFile(dst, bytes, 0600, ".tmp");
}

bool fileExists(const std::string& path) { return platform::Exists(path); }

}  // namespace sv::cmd
