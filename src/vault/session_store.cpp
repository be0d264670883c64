#include "vault/session_store.hpp"

#include <string.h>

#include <map>
#include <mutex>

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "util/encoding.hpp"
#include "util/flat_json.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "vault/crypto.hpp"

namespace sv::vault {
namespace {

// 25 bytes: name, colon, purpose, colon. Fixed forever: key files written by
// one version must unwrap in the next.
constexpr std::string_view kWrapLabel = "sv:machine-bound-session:";
static_assert(kWrapLabel.size() == 25);
constexpr std::string_view kPlaceholderMachine = "anon";
// A wrapped key is 120 hexadecimal digits; nothing larger is read.
constexpr int64_t kMaxKeyFileBytes = 4096;
static_assert(kPlaceholderMachine.size() == 4);

struct SessionRecord {
  std::string project;
  std::optional<TimePoint> expires;
  std::string nonce, ciphertext;
};

Result<std::string> SessionsDir() {
  SV_ASSIGN(DataFiles data, DataFiles::OfHome());
  std::string dir = data.Sessions();
  SV_TRY(platform::MkdirAll(dir, 0700));
  return dir;
}

// Keeps the two writes of one project's session together: a mutex per
// project in this process, a lock file across processes.
class SessionWriteLock {
 public:
  explicit SessionWriteLock(const SessionOf& session) : guard_(MutexFor(session.FileID())) {
    if (auto dir = SessionsDir(); dir) {
      auto lock = platform::FileLock::Acquire(platform::Join(*dir, session.FileID() + ".lock"));
      if (lock) {
        file_lock_.emplace(std::move(*lock));
        RemoveStaleTemps(*dir, session.FileID());
      }
    }
  }

 private:
  static std::mutex& MutexFor(const std::string& id) {
    static std::mutex table_mu;
    static std::map<std::string, std::mutex> table;
    std::lock_guard lock(table_mu);
    return table[id];
  }
  // Every writer of the session's files holds the lock, so a temporary
  // file of theirs found now was left by a writer that was killed.
  static void RemoveStaleTemps(const std::string& dir, const std::string& id) {
    auto names = platform::ListDir(dir);
    if (!names) return;
    for (const std::string& name : *names) {
      if (platform::IsTempNameOf(name, id + ".json") || platform::IsTempNameOf(name, id + ".key")) {
        std::ignore = platform::Remove(platform::Join(dir, name));
      }
    }
  }
  std::lock_guard<std::mutex> guard_;
  std::optional<platform::FileLock> file_lock_;
};

Result<SessionRecord> ReadRecord(const SessionOf& session) {
  SV_ASSIGN(std::string path, SessionPath(session));
  SV_ASSIGN(std::string text, platform::ReadRegularFile(path, kMaxVaultFileBytes));
  // Every session-served command reads this file: the fast reader for an
  // object of strings suffices, and anything else is no session anyway.
  SV_ASSIGN(auto fields, ParseStringObject(text));
  SessionRecord rec;
  auto text_field = [&](const std::string& name) -> Result<std::string> {
    if (auto it = fields.find(name); it != fields.end()) return it->second;
    for (const auto& [k, v] : fields) {
      if (ToLower(k) == name) return v;  // member names match regardless of case
    }
    return std::string();
  };
  SV_ASSIGN(rec.project, text_field("project"));
  SV_ASSIGN(std::string expires, text_field("expires"));
  if (!expires.empty()) {
    rec.expires = platform::ParseRfc3339(expires);
    if (!rec.expires) return Fail("session expiry does not parse");
  }
  SV_ASSIGN(std::string nonce, text_field("nonce"));
  SV_ASSIGN(std::string ciphertext, text_field("ciphertext"));
  SV_ASSIGN(rec.nonce, Base64Decode(nonce));
  SV_ASSIGN(rec.ciphertext, Base64Decode(ciphertext));
  return rec;
}

bool Expired(const SessionRecord& rec, const SessionEnv& env) {
  // A missing expiry counts as long past; the expiry instant itself is valid.
  return !rec.expires || env.now() > *rec.expires;
}

// now + ttl, held at the clock's last instant: a refresh of a session that
// expires beyond the clock's range asks for nearly all of it.
TimePoint Later(TimePoint now, std::chrono::nanoseconds ttl) {
  const auto step = std::chrono::duration_cast<platform::Clock::duration>(ttl);
  if (step > platform::Clock::duration::zero() && now > TimePoint::max() - step) {
    return TimePoint::max();
  }
  return now + step;
}

void RemoveFiles(const SessionOf& session, const SessionEnv& env) {
  if (auto path = SessionPath(session); path) std::ignore = platform::Remove(*path);
  env.keys.remove(session);
}

Result<std::string> WrapKey(std::string_view key) {
  SV_ASSIGN(std::string nonce, RandomBytes(kNonceSize));
  SV_ASSIGN(std::string sealed, Seal(MachineSecret(), nonce, key));
  return HexEncode(nonce + sealed);
}

Result<Secret> UnwrapKey(const std::string& text) {
  SV_ASSIGN(std::string raw, HexDecode(TrimSpace(text)));
  if (raw.size() < kNonceSize) return Fail("invalid key file");
  return Unseal(MachineSecret(), raw.substr(0, kNonceSize), raw.substr(kNonceSize));
}

Status StoreSessionSecret(const SessionOf& session, std::string_view key, platform::FileSystemHooks* hooks) {
  auto path = SessionKeyPath(session);
  if (!path) return Wrap("session key path", path.error());
  auto wrapped = WrapKey(key);
  if (!wrapped) return Wrap("wrapping session key", wrapped.error());
  // Beside the key file and renamed over it: a reader finds the old key or
  // the new one, never a file cut short.
  return platform::ReplaceFile(*path, *wrapped, 0600, ".tmp", hooks);
}

Result<Secret> LoadSessionSecret(const SessionOf& session, platform::FileSystemHooks* hooks) {
  SV_ASSIGN(std::string path, SessionKeyPath(session));
  SV_ASSIGN(std::string text, platform::ReadRegularFile(path, kMaxKeyFileBytes));
  if (auto key = UnwrapKey(text); key) return key;
  // The older form held the bare key in hexadecimal; rewrite it wrapped.
  // Nothing else is taken for it: an empty file, or a wrapped key that no
  // longer unwraps, is no session and stays as it is.
  auto bare = HexDecode(TrimSpace(text));
  if (!bare || bare->size() != kKeySize) {
    if (bare) Wipe(*bare);
    return Fail("reading session key: unrecognised format");
  }
  Secret key(*bare);
  Wipe(*bare);
  // Rewritten as a writer would, and only while the file still holds what
  // was read: a session created meanwhile keeps its own key.
  {
    SessionWriteLock lock(session);
    if (auto now = platform::ReadRegularFile(path, kMaxKeyFileBytes); now && *now == text) {
      std::ignore = StoreSessionSecret(session, key.View(), hooks);
    }
  }
  return key;
}

void RemoveSessionSecret(const SessionOf& session) {
  if (auto path = SessionKeyPath(session); path) std::ignore = platform::Remove(*path);
}

Result<TimePoint> CreateSessionLocked(const SessionOf& session, const Secrets& secrets,
                                      std::chrono::nanoseconds ttl, const SessionEnv& env) {
  auto key = RandomSecret(kKeySize);
  if (!key) return Wrap("generating session key", key.error());
  SV_ASSIGN(std::string nonce, RandomBytes(kNonceSize));
  Json plain_doc = Json::object();
  for (const auto& [k, v] : secrets) plain_doc[k] = v;
  SV_ASSIGN(std::string plain_text, JsonDump(plain_doc));
  const Secret plain(plain_text);
  Wipe(plain_text);
  auto expires = std::chrono::floor<std::chrono::seconds>(Later(env.now(), ttl));
  SV_ASSIGN(std::string sealed, Seal(key->View(), nonce, plain.View()));
  SV_ASSIGN(std::string project_json, JsonDump(Json(session.project)));
  std::string record = "{\"project\":" + project_json + ",\"expires\":\"" +
                       platform::UtcRfc3339(expires) + "\",\"nonce\":\"" + Base64Encode(nonce) +
                       "\",\"ciphertext\":\"" + Base64Encode(sealed) + "\"}";
  SV_ASSIGN(std::string path, SessionPath(session));
  if (auto w = platform::ReplaceFile(path, record, 0600, ".tmp", env.hooks); !w) {
    return Wrap("writing session", w.error());
  }
  if (auto s = env.keys.store(session, key->View()); !s) {
    std::ignore = platform::Remove(path);
    return Wrap("storing session secret", s.error());
  }
  return expires;
}

}  // namespace

SessionKeyStore MachineKeyStore(platform::FileSystemHooks* hooks) {
  return {
      .store = [hooks](const SessionOf& session,
                       std::string_view key) { return StoreSessionSecret(session, key, hooks); },
      .load = [hooks](const SessionOf& session) { return LoadSessionSecret(session, hooks); },
      .remove = RemoveSessionSecret,
  };
}

SessionEnv::SessionEnv(platform::FileSystemHooks* steps)
    : now(platform::Now), keys(MachineKeyStore(steps)), hooks(steps) {}

const SessionEnv& RealSessions() {
  static const SessionEnv env;
  return env;
}

std::string SafeProjectID(const std::string& project) { return HexEncode(Sha256(project)); }

std::string SessionOf::FileID() const {
  std::string id = SafeProjectID(project);
  if (!vault_scope.empty()) id += "-" + HexEncode(Sha256(vault_scope)).substr(0, 16);
  return id;
}

std::string SessionScope(const std::string& vault_path) {
  // The usual case, the default path as it is, costs no system call.
  auto default_path = DefaultVaultPath();
  if (default_path && vault_path == *default_path) return "";
  auto absolute = [](const std::string& path) {
    std::string full = path;
    if (!full.starts_with('/')) {
      if (auto cwd = platform::WorkingDir(); cwd) full = platform::Join(*cwd, full);
    }
    if (auto resolved = platform::EvalSymlinks(full); resolved) return *resolved;
    return full;
  };
  std::string scope = absolute(vault_path);
  if (default_path && scope == absolute(*default_path)) return "";
  return scope;
}

Result<std::string> SessionPath(const SessionOf& session) {
  SV_ASSIGN(std::string dir, SessionsDir());
  return platform::Join(dir, session.FileID() + ".json");
}

Result<std::string> SessionKeyPath(const SessionOf& session) {
  SV_ASSIGN(std::string dir, SessionsDir());
  return platform::Join(dir, session.FileID() + ".key");
}

std::string MachineSecret() {
  std::string id;
  if (auto text = platform::ReadFile("/etc/machine-id"); text && TrimSpace(*text).size() >= 8) {
    id = TrimSpace(*text);
  } else if (auto host = platform::Hostname(); host && host->size() >= 2) {
    id = *host;
  } else {
    id = kPlaceholderMachine;
  }
  return Sha256(std::string(kWrapLabel) + id);
}

Result<TimePoint> CreateSession(const SessionOf& session, const Secrets& secrets,
                                std::chrono::nanoseconds ttl, const SessionEnv& env) {
  SessionWriteLock lock(session);
  return CreateSessionLocked(session, secrets, ttl, env);
}

Result<std::optional<Secrets>> LoadSession(const SessionOf& session, const SessionEnv& env) {
  auto rec = ReadRecord(session);
  // Files copied over another project's names serve nothing.
  if (!rec || rec->project != session.project) return std::nullopt;
  if (Expired(*rec, env)) {
    RemoveFiles(session, env);
    return std::nullopt;
  }
  auto key = env.keys.load(session);
  if (!key) return std::nullopt;
  if (key->size() != 16 && key->size() != 24 && key->size() != 32) {
    return Fail("crypto/aes: invalid key size " + std::to_string(key->size()));
  }
  auto plain = Unseal(key->View(), rec->nonce, rec->ciphertext);
  if (!plain) return std::nullopt;
  auto secrets = ParseStringObject(plain->View());
  if (secrets) return *secrets;
  // Report what is wrong in the usual words.
  SV_ASSIGN(Json doc, JsonParse(plain->Str()));
  if (!doc.is_object()) return Fail("session data is not an object");
  SV_ASSIGN(Secrets checked, StringMap(&doc, "secrets"));
  return checked;
}

SessionStatus SessionInfo(const SessionOf& session, const SessionEnv& env) {
  auto rec = ReadRecord(session);
  if (!rec || rec->project != session.project) return {};
  if (Expired(*rec, env)) {
    RemoveFiles(session, env);
    return {};
  }
  return {*rec->expires, true};
}

Status RefreshSession(const SessionOf& session, const Secrets& secrets, const SessionEnv& env) {
  // Most changes are to projects without a session: look before locking.
  if (!SessionInfo(session, env).active) return {};
  SessionWriteLock lock(session);
  SessionStatus info = SessionInfo(session, env);
  if (!info.active) return {};
  auto left = info.expires - env.now();
  if (left <= platform::Clock::duration::zero()) return {};
  SV_TRY(CreateSessionLocked(session, secrets, left, env));
  return {};
}

Status DeleteSession(const SessionOf& session, const SessionEnv& env) {
  // No home directory, or no file: no session to remove (a read-only home
  // refuses even the removal of a file that is not there).
  Status removed;
  if (auto path = SessionPath(session); path && platform::Exists(*path)) removed = platform::Remove(*path);
  env.keys.remove(session);
  if (!removed && !platform::IsNotFound(removed.error())) return removed;
  return {};
}

}  // namespace sv::vault
