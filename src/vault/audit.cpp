#include "vault/audit.hpp"

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "util/encoding.hpp"
#include "vault/crypto.hpp"
#include "vault/vault.hpp"

namespace sv::vault {

std::string HashName(const std::string& name) { return HexEncode(Sha256(name).substr(0, 6)); }

const char* AuditActionName(AuditAction action) {
  switch (action) {
    case AuditAction::kDeleteSecret: return "delete-secret";
    case AuditAction::kSetSecret: return "set-secret";
    case AuditAction::kUpdateSecret: return "update-secret";
    case AuditAction::kCreateProject: return "create-project";
    case AuditAction::kDeleteProject: return "delete-project";
    case AuditAction::kPasswdChange: return "passwd-change";
    case AuditAction::kRestore: return "restore";
  }
  return "";
}

void Audit(AuditAction action, const std::string& detail) {
  auto dir = DataDir();
  if (!dir) return;
  std::ignore = platform::MkdirAll(*dir, 0700);
  std::string line = platform::UtcRfc3339(platform::Now()) + "\t" + AuditActionName(action) + "\t" + detail + "\n";
  std::ignore = platform::AppendFile(platform::Join(*dir, "audit.log"), line, 0600);
}

}  // namespace sv::vault
