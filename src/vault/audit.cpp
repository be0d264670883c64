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
      out += {'\\', 'x', kHexDigits[c >> 4], kHexDigits[c & 15]};
    } else if (c1) {
      // U+0080 to U+009F, which terminals also obey, as its two bytes.
      const auto next = static_cast<unsigned char>(detail[++i]);
      out += {'\\', 'x', 'c', '2', '\\', 'x', kHexDigits[next >> 4], kHexDigits[next & 15]};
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
  auto data = DataFiles::OfHome();
  if (!data) return;
  std::ignore = platform::MkdirAll(data->Dir(), 0700);
  std::string line = platform::UtcRfc3339(platform::Now()) + "\t" + AuditActionName(action) + "\t" +
                     EscapeControls(detail) + "\n";
  std::ignore = platform::AppendFile(data->AuditLog(), line, 0600);
}

}  // namespace sv::vault
