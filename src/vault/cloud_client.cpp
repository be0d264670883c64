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
  if (id.find_first_not_of('.') != std::string::npos) return PercentEncode(id);
  std::string out;
  for (size_t n = 0; n < id.size(); ++n) out += "%2E";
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

// Puts bytes in the vault file's place through a pull temporary file;
// files are those of the replacement target.
Status replaceVault(const Files& files, const std::string& bytes, platform::FileSystemHooks* hooks) {
  auto written = platform::WriteTempFile(files.Vault(), bytes, 0600, Files::kPullTempSuffix, hooks);
  if (!written) return Wrap("cloud pull: write", written.error());
  if (auto renamed = platform::RenameDurably(*written, files.Vault(), hooks); !renamed) {
    return Wrap("cloud pull: rename", renamed.error());
  }
  return {};
}

// The hash of the bytes last pushed or pulled, when one was recorded.
std::optional<std::string> lastSynced(const Files& files) {
  auto text = platform::ReadRegularFile(files.CloudSynced(), 4096);
  if (!text) return std::nullopt;
  std::string hash = TrimSpace(*text);
  if (hash.empty()) return std::nullopt;
  return hash;
}

// Called with the sync lock held. A record that cannot be written only
// makes the next automatic pull more careful: it then holds back a pull it
// could have made, and never makes one it should not.
void recordSynced(const Files& files, const std::string& hash) {
  if (lastSynced(files) == hash) return;
  std::ignore = platform::ReplaceFile(files.CloudSynced(), hash, 0600);
}

struct PullOutcome {
  bool replaced = false;
  HeldBack held_back = HeldBack::kNone;
};

// Both pulls: the explicit one replaces a differing local file (keeping a
// copy of it); the automatic one only a local file that is the one last
// synced, and otherwise says why it held back.
Result<PullOutcome> pullVault(const CloudConfig& config, const std::string& vault_path, bool automatic,
                              std::string* kept_copy, const SyncOptions& options) {
  const Files files(vault_path);
  auto target = ReplacementFiles(vault_path);
  if (!target) return Wrap("cloud pull", target.error());
  if (auto made = platform::MkdirAll(platform::Dir(target->Vault()), 0700); !made) {
    return Wrap("cloud pull: mkdir", made.error());
  }
  // No upload of this vault is in flight while the store is read: the
  // store's answer and the record of what was last synced agree.
  auto sync_lock = platform::FileLock::Acquire(target->SyncLock());
  if (!sync_lock) return Wrap("cloud pull: lock", sync_lock.error());

  auto req = newReq(config, "GET", SyncAddress(config));
  if (!req) return Wrap("cloud pull", req.error());
  auto resp = platform::SendHttp(*req, options.time_limit);
  if (!resp) return Wrap("cloud pull", resp.error());
  if (resp->status != 200) {
    return Fail("cloud pull: server returned " + std::to_string(resp->status));
  }
  auto record = decodeRecord(resp->body);
  if (!record) return Wrap("cloud pull: decode", record.error());
  if (record->data.empty()) return PullOutcome{};
  auto bytes = Base64Decode(dropLineBreaks(record->data));
  if (!bytes) return Wrap("cloud pull: decode base64", bytes.error());

  // The same lock the vault's saves take: a save in another process is not
  // overwritten half way, nor copied before it is complete, and the local
  // file compared below is the one replaced.
  auto lock = platform::FileLock::Acquire(target->Lock());
  if (!lock) return Wrap("cloud pull: lock", lock.error());
  RemoveStaleTemps(*target);

  auto local = platform::ReadRegularFile(vault_path, kMaxVaultFileBytes);
  if (local) {
    const std::string local_hash = LocalHash(*local);
    if (local_hash == record->info.hash) {
      recordSynced(files, local_hash);
      return PullOutcome{};
    }
    if (automatic) {
      const auto synced = lastSynced(files);
      if (synced != local_hash) {
        // Changes made here since the last sync are never overwritten
        // without being asked.
        return PullOutcome{.held_back = synced == record->info.hash ? HeldBack::kLocalChanges
                                                                    : HeldBack::kBothChanged};
      }
    }
    if (*local != *bytes) {
      auto copy = keepLocalCopy(files, *local);
      if (!copy) return Wrap("cloud pull: keeping a copy of the local vault", copy.error());
      if (kept_copy) *kept_copy = *copy;
    }
  } else if (!platform::IsNotFound(local.error())) {
    // A file that cannot be read cannot be kept either; it is not replaced.
    return Wrap("cloud pull: read vault", local.error());
  }
  SV_TRY(replaceVault(*target, *bytes, options.hooks));
  recordSynced(files, LocalHash(*bytes));
  return PullOutcome{.replaced = true};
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

namespace {

// The store's record, with errors under the given context.
Result<SyncInfo> syncInfo(const CloudConfig& config, const std::string& context,
                          const SyncOptions& options) {
  SV_ASSIGN(auto req, newReq(config, "GET", SyncAddress(config)));
  auto resp = platform::SendHttp(req, options.time_limit);
  if (!resp) return Wrap(context, resp.error());
  if (resp->status != 200) return Fail(context + ": server returned " + std::to_string(resp->status));
  auto record = decodeRecord(resp->body);
  if (!record) return Wrap(context + ": decode response", record.error());
  return record->info;
}

}  // namespace

Result<SyncInfo> GetSyncInfo(const CloudConfig& config, const SyncOptions& options) {
  return syncInfo(config, "cloud", options);
}

namespace {

// The upload of Push. An automatic one first asks the store and holds back
// when its copy is neither the one last synced nor the local file's: it
// came from another machine, and uploading would drop that change.
Result<HeldBack> pushVault(const CloudConfig& config, const std::string& vault_path, bool automatic,
                           const SyncOptions& options) {
  auto target = ReplacementFiles(vault_path);
  if (!target) return Wrap("cloud push", target.error());
  // Held across the upload, and the file read only once it is held: an
  // upload that lands later always carries every save before it.
  auto sync_lock = platform::FileLock::Acquire(target->SyncLock());
  if (!sync_lock) {
    // No directory, so no vault file: nothing to push.
    if (platform::IsNotFound(sync_lock.error())) return HeldBack::kNone;
    return Wrap("cloud push: lock", sync_lock.error());
  }
  auto file = platform::ReadRegularFile(vault_path, kMaxVaultFileBytes);
  if (!file) {
    if (platform::IsNotFound(file.error())) return HeldBack::kNone;
    return Wrap("cloud push: read vault", file.error());
  }
  if (automatic) {
    auto store = syncInfo(config, "cloud push", options);
    if (!store) return std::unexpected(store.error());
    const std::string local = LocalHash(*file);
    if (store->version > 0 && store->hash != local && lastSynced(Files(vault_path)) != store->hash) {
      return HeldBack::kBothChanged;
    }
  }
  // Base64 text needs no escaping, so the record is written as it is.
  std::string body = "{\"data\":\"" + Base64Encode(*file) + "\"}";
  auto req = newReq(config, "PUT", SyncAddress(config), std::move(body));
  if (!req) return Wrap("cloud push", req.error());
  auto resp = platform::SendHttp(*req, options.time_limit);
  if (!resp) return Wrap("cloud push", resp.error());
  if (resp->status == 200) {
    recordSynced(Files(vault_path), LocalHash(*file));
    return HeldBack::kNone;
  }
  return Fail("cloud push: server returned " + std::to_string(resp->status) + ": " +
              TerminalSafe(TrimSpace(resp->body), ShowControls::AsQuestionMarksKeepingLines));
}

}  // namespace

Status Push(const CloudConfig& config, const std::string& vault_path, const SyncOptions& options) {
  SV_TRY(pushVault(config, vault_path, false, options));
  return {};
}

Result<bool> Pull(const CloudConfig& config, const std::string& vault_path, std::string* kept_copy,
                  const SyncOptions& options) {
  SV_ASSIGN(PullOutcome outcome, pullVault(config, vault_path, false, kept_copy, options));
  return outcome.replaced;
}

SyncReport AutoPull(const std::string& vault_path) {
  SyncReport report;
  auto config = LoadCloudConfig(vault_path);
  if (!config || !*config) return report;
  auto outcome = pullVault(**config, vault_path, true, &report.kept_copy, SyncOptions{});
  if (!outcome) {
    report.error = outcome.error();
  } else {
    report.replaced = outcome->replaced;
    report.held_back = outcome->held_back;
  }
  return report;
}

SyncReport AutoPush(const std::string& vault_path) {
  SyncReport report;
  auto config = LoadCloudConfig(vault_path);
  if (!config || !*config) return report;
  auto pushed = pushVault(**config, vault_path, true, SyncOptions{});
  if (!pushed) {
    report.error = pushed.error();
  } else {
    report.held_back = *pushed;
  }
  return report;
}

}  // namespace sv::vault
