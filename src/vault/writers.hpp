// What follows a successful save, for every command or handler that changes
// the vault file: the cloud push, the session refresh and the audit line,
// in that order and only as each writer's row of the table says. Nothing
// here prints; the caller reports what happened. Safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "util/error.hpp"
#include "vault/files.hpp"
#include "vault/vault.hpp"

namespace sv::vault {

enum class Writer {
  kSet,               // push, refresh
  kDelete,            // push, refresh, "delete-secret"
  kImport,            // push, refresh
  kWebSetSecret,      // refresh, "set-secret"
  kWebUpdateSecret,   // refresh, "update-secret"
  kWebDeleteSecret,   // refresh, "delete-secret"
  kWebCreateProject,  // "create-project"
  kWebDeleteProject,  // "delete-project"
  kPasswd,            // "passwd-change"
  kRestore,           // "restore"
};

// What the writer changed.
struct Written {
  std::string project;  // the project changed, for the refresh and the audit detail
  std::string key;      // the key changed, for the secret writers' audit detail
  std::string source;   // the file a restore copied over the vault
};

// What went wrong after the save; the change stands either way.
struct AfterSave {
  std::optional<Error> push;     // the cloud push failed
  bool push_held_back = false;   // the store changed since the last sync: not pushed
  std::optional<Error> refresh;  // the session refresh failed
};

// Runs the writer's steps after its successful save of vault (which may be
// null for writers without a session refresh) to files.
AfterSave FinishWrite(Writer writer, const Files& files, const Vault* vault, const Written& what);

}  // namespace sv::vault
