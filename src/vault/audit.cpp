#include "vault/audit.hpp"

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "util/encoding.hpp"
#include "vault/crypto.hpp"
#include "vault/vault.hpp"

namespace sv::vault {

std::string HashName(const std::string& name) { return HexEncode(Sha256(name).substr(0, 6)); }

void Audit(const std::string& action, const std::string& detail) {
  auto dir = DataDir();
  if (!dir) return;
  std::ignore = platform::MkdirAll(*dir, 0700);
  std::string line = platform::UtcRfc3339(platform::Now()) + "\t" + action + "\t" + detail + "\n";
  std::ignore = platform::AppendFile(platform::Join(*dir, "audit.log"), line, 0600);
}

}  // namespace sv::vault
