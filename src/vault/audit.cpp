#include "vault/audit.hpp"

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "util/encoding.hpp"
#include "vault/crypto.hpp"
#include "vault/vault.hpp"

namespace sv::vault {
namespace {

// One event, one line: a control character in a detail (a restored path may
// hold a line feed) is written as an escape, so it can neither start a
// made-up line nor drive the terminal of whoever reads the log. Other bytes,
// backslashes included, stay as they are.
std::string EscapeControls(const std::string& detail) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(detail.size());
  for (size_t i = 0; i < detail.size(); ++i) {
    const auto c = static_cast<unsigned char>(detail[i]);
    const bool c1 = c == 0xC2 && i + 1 < detail.size() &&
                    static_cast<unsigned char>(detail[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(detail[i + 1]) <= 0x9F;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    } else if (c1) {
      // U+0080 to U+009F, which terminals also obey, as its two bytes.
      const auto next = static_cast<unsigned char>(detail[++i]);
      out += {'\\', 'x', 'c', '2', '\\', 'x', kHex[next >> 4], kHex[next & 15]};
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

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
  std::string line = platform::UtcRfc3339(platform::Now()) + "\t" + AuditActionName(action) + "\t" +
                     EscapeControls(detail) + "\n";
  std::ignore = platform::AppendFile(platform::Join(*dir, "audit.log"), line, 0600);
}

}  // namespace sv::vault
