// Finding the current project (option, project file, directory name) and the
// vault path, and normalising typed key names. Reads the file system afresh
// on every call; keeps nothing.
#pragma once

#include <string>

#include "util/error.hpp"
#include "vault/session_store.hpp"

namespace sv::cmd {

inline constexpr const char* kProjectFileName = ".sorvane";

// The global options as the root command's parser sets them before the
// command runs. Whoever runs the tree owns them; each command is handed
// them when it is made and passes them to the resolvers below.
struct GlobalOptions {
  std::string project;        // --project / -p
  std::string vault;          // --vault
  std::string password_file;  // --password-file
};

// Never fails: --project, else the project file found upward, else the
// working directory's name ("default" when even that is unknown).
std::string resolveProject(const GlobalOptions& globals);
// The upward search from start; fails with ".sorvane not found".
Result<std::string> findProjectFile(const std::string& start);
// One project file; the name may be empty. Fails with "empty .sorvane file",
// or with the platform's error when the path is not a regular file of at
// most 1 MiB (a directory, a FIFO) or cannot be read.
Result<std::string> parseProjectFile(const std::string& path);
// --vault, else ~/.sorvane/vault.json.
Result<std::string> resolveVaultPath(const GlobalOptions& globals);
// The session of project on the vault in use.
vault::SessionOf sessionOf(const GlobalOptions& globals, const std::string& project);
// Trimmed and upper-cased.
std::string normalizeKeyInput(const std::string& key);

}  // namespace sv::cmd
