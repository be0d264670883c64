// The audit log ~/.sorvane/audit.log: one tab-separated line per change,
// names replaced by short hashes. Safe from any thread: each line is one
// append-mode write, so concurrent lines never mix.
#pragma once

#include <string>

namespace sv::vault {

enum class AuditAction {
  kDeleteSecret,   // "delete-secret"
  kSetSecret,      // "set-secret"
  kUpdateSecret,   // "update-secret"
  kCreateProject,  // "create-project"
  kDeleteProject,  // "delete-project"
  kPasswdChange,   // "passwd-change"
  kRestore,        // "restore"
};
// The action as the log spells it.
const char* AuditActionName(AuditAction action);

// First 6 bytes of SHA-256 of the name as 12 lowercase hex digits.
std::string HashName(const std::string& name);
// Appends "TIME\tACTION\tDETAIL\n". Silent on every failure by design: the
// change being logged has already been saved and stands.
void Audit(AuditAction action, const std::string& detail);

}  // namespace sv::vault
