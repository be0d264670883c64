#include "vault/cloud_client.hpp"

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/http.hpp"
#include "util/encoding.hpp"
#include "util/text.hpp"
#include "vault/crypto.hpp"
#include "vault/files.hpp"
#include "vault/vault.hpp"

namespace sv::vault {
namespace {

// What the client reads of the server's answer to a GET of the sync address.
struct SyncRecord {
  SyncInfo info;
  std::string data;  // the stored file in standard base64, "" for an empty store
};

Result<SyncRecord> decodeRecord(const std::string& body) {
  SV_ASSIGN(Json parsed, JsonParse(body));
  SV_TRY(CheckRecord(parsed));
  SyncRecord record;
  SV_ASSIGN(record.info.version, Int64Member(parsed, "version"));
  SV_ASSIGN(record.info.hash, StringMember(parsed, "hash"));
  SV_ASSIGN(record.data, StringMember(parsed, "data"));
  SV_ASSIGN(record.info.updated_at, StringMember(parsed, "updated_at"));
  return record;
}

// The request every sync call sends: the store token as bearer credential
// and the JSON content type, GET included.
Result<platform::HttpRequest> newReq(const CloudConfig& config, const std::string& method,
                                     const std::string& address, std::string body = {}) {
  SV_ASSIGN(auto req, platform::NewHttpRequest(method, address, std::move(body)));
  req.headers.emplace_back("Authorization", "Bearer " + config.token);
  req.headers.emplace_back("Content-Type", "application/json");
  return req;
}

// A store id as one path segment: only unreserved characters stay as they
// are, and "." or ".." cannot climb out of the sync path.
std::string escapeSegment(const std::string& id) {
  static const char* kHex = "0123456789ABCDEF";
  bool only_dots = id.find_first_not_of('.') == std::string::npos;
  std::string out;
  for (unsigned char c : id) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_' || c == '~' || (c == '.' && !only_dots);
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Base64 as some servers send it, wrapped in lines: the line breaks carry
// nothing and are dropped before the strict decoding.
std::string dropLineBreaks(const std::string& text) {
  if (text.find_first_of("\r\n") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

// Copies the local vault into the backups directory beside it before a pull
// replaces it, under a name no earlier copy has.
Result<std::string> keepLocalCopy(const Files& files, const std::string& bytes) {
  return WriteBackup(files, BackupKind::kPrePull, bytes);
}

// Puts bytes in the vault file's place through its pull temporary file;
// files are those of the replacement target.
Status replaceVault(const Files& files, const std::string& bytes) {
  if (auto written = platform::WriteFileDurably(files.PullTemp(), bytes, 0600); !written) {
    return Wrap("cloud pull: write", written.error());
  }
  if (auto renamed = platform::RenameDurably(files.PullTemp(), files.Vault()); !renamed) {
    return Wrap("cloud pull: rename", renamed.error());
  }
  return {};
}

}  // namespace

std::string BaseURL(const CloudConfig& config) {
  std::string url = config.url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string SyncAddress(const CloudConfig& config) {
  return BaseURL(config) + "/api/v1/sorvane/sync/" + escapeSegment(config.store_id) + "/";
}

std::string LocalHash(std::string_view bytes) { return HexEncode(Sha256(bytes)); }

Result<SyncInfo> GetSyncInfo(const CloudConfig& config) {
  SV_ASSIGN(auto req, newReq(config, "GET", SyncAddress(config)));
  auto resp = platform::SendHttp(req, kSyncTimeLimit);
  if (!resp) return Wrap("cloud", resp.error());
  if (resp->status != 200) return Fail("cloud: server returned " + std::to_string(resp->status));
  auto record = decodeRecord(resp->body);
  if (!record) return Wrap("cloud: decode response", record.error());
  return record->info;
}

Status Push(const CloudConfig& config, const std::string& vault_path) {
  auto file = platform::ReadRegularFile(vault_path, kMaxVaultFileBytes);
  if (!file) {
    if (platform::IsNotFound(file.error())) return {};
    return Wrap("cloud push: read vault", file.error());
  }
  // Base64 text needs no escaping, so the record is written as it is.
  std::string body = "{\"data\":\"" + Base64Encode(*file) + "\"}";
  auto req = newReq(config, "PUT", SyncAddress(config), std::move(body));
  if (!req) return Wrap("cloud push", req.error());
  auto resp = platform::SendHttp(*req, kSyncTimeLimit);
  if (!resp) return Wrap("cloud push", resp.error());
  if (resp->status == 200) return {};
  return Fail("cloud push: server returned " + std::to_string(resp->status) + ": " +
              TerminalSafe(TrimSpace(resp->body), ShowControls::AsQuestionMarksKeepingLines));
}

Result<bool> Pull(const CloudConfig& config, const std::string& vault_path, std::string* kept_copy) {
  auto req = newReq(config, "GET", SyncAddress(config));
  if (!req) return Wrap("cloud pull", req.error());
  auto resp = platform::SendHttp(*req, kSyncTimeLimit);
  if (!resp) return Wrap("cloud pull", resp.error());
  if (resp->status != 200) {
    return Fail("cloud pull: server returned " + std::to_string(resp->status));
  }
  auto record = decodeRecord(resp->body);
  if (!record) return Wrap("cloud pull: decode", record.error());
  if (record->data.empty()) return false;
  auto bytes = Base64Decode(dropLineBreaks(record->data));
  if (!bytes) return Wrap("cloud pull: decode base64", bytes.error());

  const Files files(vault_path);
  auto target = ReplacementFiles(vault_path);
  if (!target) return Wrap("cloud pull", target.error());
  if (auto made = platform::MkdirAll(platform::Dir(target->Vault()), 0700); !made) {
    return Wrap("cloud pull: mkdir", made.error());
  }
  // The same lock the vault's saves take: a save in another process is not
  // overwritten half way, nor copied before it is complete.
  auto lock = platform::FileLock::Acquire(target->Lock());
  if (!lock) return Wrap("cloud pull: write", lock.error());

  auto local = platform::ReadRegularFile(vault_path, kMaxVaultFileBytes);
  if (local) {
    if (LocalHash(*local) == record->info.hash) return false;
    if (*local != *bytes) {
      auto copy = keepLocalCopy(files, *local);
      if (!copy) return Wrap("cloud pull: keeping a copy of the local vault", copy.error());
      if (kept_copy) *kept_copy = *copy;
    }
  } else if (!platform::IsNotFound(local.error())) {
    // A file that cannot be read cannot be kept either; it is not replaced.
    return Wrap("cloud pull: read vault", local.error());
  }
  SV_TRY(replaceVault(*target, *bytes));
  return true;
}

SyncReport AutoPull(const std::string& vault_path) {
  SyncReport report;
  auto config = LoadCloudConfig(vault_path);
  if (!config || !*config) return report;
  auto replaced = Pull(**config, vault_path, &report.kept_copy);
  if (!replaced) {
    report.error = replaced.error();
  } else {
    report.replaced = *replaced;
  }
  return report;
}

SyncReport AutoPush(const std::string& vault_path) {
  SyncReport report;
  auto config = LoadCloudConfig(vault_path);
  if (!config || !*config) return report;
  if (auto pushed = Push(**config, vault_path); !pushed) report.error = pushed.error();
  return report;
}

}  // namespace sv::vault
