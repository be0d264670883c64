#include "vault/vault.hpp"

#include <string.h>

#include <algorithm>
#include <cstddef>

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "util/encoding.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "vault/crypto.hpp"
#include "vault/files.hpp"

namespace sv::vault {
namespace {

constexpr size_t kSaltSize = 32;
constexpr const char* kDecryptFailed = "could not decrypt vault: invalid password or corrupted file";

struct Envelope {
  std::string salt, nonce, ciphertext;
};

Result<Envelope> ParseEnvelope(const std::string& text) {
  SV_ASSIGN(Json doc, JsonParse(text));
  if (doc.is_null()) return Envelope{};
  if (!doc.is_object()) return Fail("json: cannot unmarshal " + JsonTypeName(doc) + " into vault file");
  if (const Json* v = FindField(doc, "version"); v && !v->is_null() && !v->is_number_integer()) {
    return Fail("json: cannot unmarshal " + JsonTypeName(*v) + " into field version of type int");
  }
  Envelope env;
  for (auto [name, target] : {std::pair{"salt", &env.salt}, std::pair{"nonce", &env.nonce},
                              std::pair{"ciphertext", &env.ciphertext}}) {
    const Json* v = FindField(doc, name);
    if (!v || v->is_null()) continue;
    if (!v->is_string()) {
      return Fail(std::string("json: cannot unmarshal ") + JsonTypeName(*v) + " into field " + name +
                  " of type []byte");
    }
    SV_ASSIGN(*target, Base64Decode(v->get<std::string>()));
  }
  return env;
}

// The data inside a vault file's bytes, with the messages of Open.
Result<Data> DecryptFile(const std::string& raw, std::string_view password) {
  auto env = ParseEnvelope(raw);
  if (!env) return Wrap("parsing vault file", env.error());
  if (env->nonce.size() != kNonceSize) return Fail(kDecryptFailed);
  auto key = DeriveKey(password, env->salt);
  if (!key) return Fail(kDecryptFailed);  // a salt no writer of the format produces
  auto plain = Unseal(key->View(), env->nonce, env->ciphertext);
  if (!plain) return Fail(kDecryptFailed);
  auto data = UnmarshalData(plain->Str());
  if (!data) return Wrap("parsing vault data", data.error());
  return data;
}

}  // namespace

bool Exists(const std::string& path) { return platform::Exists(path); }

bool IsVaultFile(const std::string& path, const std::string& vault_path) {
  auto target = platform::Stat(path, /*nofollow=*/true);
  if (!target) return false;
  auto same = [&](const auto& other) {
    return other && target->device == other->device && target->inode == other->inode;
  };
  // The vault's file, or the link the vault is used through: replacing
  // that link would leave text in clear where sv looks for the vault.
  return same(platform::Stat(vault_path)) || same(platform::Stat(vault_path, /*nofollow=*/true));
}

void RemoveStaleTemps(const Files& files) {
  // Called under the lock every writer of such a file holds, so none of
  // them is still being written: a process killed during its save left it.
  for (const std::string& stale : files.StaleTemps()) std::ignore = platform::Remove(stale);
}

Result<Files> ReplacementFiles(const std::string& path) {
  auto target = platform::FollowLinks(path);
  if (!target) return Wrap("resolving vault path", target.error());
  return Files(*target);
}

Result<std::string> ReplaceVaultFile(const std::string& path, const std::string& bytes, bool keep_copy) {
  SV_ASSIGN(Files files, ReplacementFiles(path));
  SV_TRY(platform::MkdirAll(platform::Dir(files.Vault()), 0700));
  SV_ASSIGN(auto lock, platform::FileLock::Acquire(files.Lock()));
  std::string kept;
  if (keep_copy && platform::Exists(path)) {
    auto current = platform::ReadRegularFile(path, kMaxVaultFileBytes);
    if (!current) return Wrap("keeping a copy of the current vault", current.error());
    // Backups live beside the path as given, a link's target or not.
    auto copy = WriteBackup(Files(path), BackupKind::kPreRestore, *current);
    if (!copy) return Wrap("keeping a copy of the current vault", copy.error());
    kept = *copy;
  }
  RemoveStaleTemps(files);
  SV_ASSIGN(std::string tmp, platform::WriteTempFile(files.Vault(), bytes, 0600, Files::kTempSuffix));
  SV_TRY(platform::RenameDurably(tmp, files.Vault()));
  return kept;
}

Status ValidateName(const std::string& name) {
  if (name.empty()) return Fail("name must not be empty");
  if (name.size() > 128) return Fail("name must be 128 characters or fewer");
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return Fail("name may only contain letters, digits, underscores, hyphens, and dots");
  }
  return {};
}

Result<std::string> MarshalData(const Data& data) {
  Json projects = Json::object();
  for (const auto& [name, project] : data.projects) {
    Json vars = Json::object();
    for (const auto& [k, v] : project.vars) vars[k] = v;
    projects[name] = Json{{"vars", std::move(vars)}};
  }
  auto text = JsonDump(Json{{"projects", std::move(projects)}});
  if (!text) return Fail("a project name, key or value is not valid UTF-8 text");
  return text;
}

Result<Data> UnmarshalData(const std::string& text) {
  SV_ASSIGN(Json doc, JsonParse(text));
  Data data;
  if (doc.is_null()) return data;
  if (!doc.is_object()) return Fail("json: cannot unmarshal " + JsonTypeName(doc) + " into vault data");
  const Json* projects = FindField(doc, "projects");
  if (!projects || projects->is_null()) return data;
  if (!projects->is_object()) {
    return Fail("json: cannot unmarshal " + JsonTypeName(*projects) + " into field projects");
  }
  for (const auto& [name, record] : projects->items()) {
    Project& project = data.projects[name];
    if (record.is_null()) continue;
    if (!record.is_object()) {
      return Fail("json: cannot unmarshal " + JsonTypeName(record) + " into project " + Quote(name));
    }
    SV_ASSIGN(project.vars, StringMap(FindField(record, "vars"), "vars"));
  }
  return data;
}

Result<std::unique_ptr<Vault>> Vault::Open(const std::string& path, std::string_view password) {
  std::string raw;
  auto seen = Look(path, &raw);
  if (!seen) {
    const std::string dir = platform::Dir(path);
    if (auto st = platform::Stat(dir); st && !st->is_dir) {
      return Fail(dir + " exists as a file instead of a directory\n\nIf this is a leftover "
                  ".sorvane project-config file, remove it and re-run:\n  rm " + dir);
    }
    return Wrap("reading vault", seen.error());
  }
  auto opened = std::make_unique<Vault>();
  if (seen->exists) {
    SV_ASSIGN(opened->data_, DecryptFile(raw, password));
    opened->base_ = opened->data_;
  }
  opened->seen_ = std::move(*seen);
  opened->saved_ = opened->data_;
  opened->written_with_ = Secret(password);
  return opened;
}

Result<Vault::Seen> Vault::Look(const std::string& path, std::string* bytes) {
  Seen seen{.path = path};
  platform::FileInfo info;
  auto raw = platform::ReadRegularFile(path, kMaxVaultFileBytes, &info);
  if (!raw) {
    if (platform::IsNotFound(raw.error())) return seen;
    return std::unexpected(raw.error());
  }
  seen.exists = true;
  seen.device = info.device;
  seen.inode = info.inode;
  seen.size = info.size;
  seen.sha256 = Sha256(*raw);
  *bytes = std::move(*raw);
  return seen;
}

Status Vault::Save(const std::string& path, std::string_view password) {
  uint64_t wanted = 0;
  {
    std::shared_lock lock(mu_);
    wanted = applied_;
  }
  // Saves that queue up behind one another (the web manager's requests)
  // need not each pay a key derivation: when the save this one waited for
  // already wrote every change made before this call, with this password,
  // the file holds them and there is nothing left to write. A save that
  // did not wait always writes.
  std::unique_lock save_guard(save_mu_, std::try_to_lock);
  if (!save_guard.owns_lock()) {
    save_guard.lock();
    if (wanted > 0 && written_ >= wanted && seen_ && seen_->path == path &&
        written_with_.View() == password) {
      return {};
    }
  }
  save_guard.unlock();
  return SaveAs(path, password, password);
}

Status Vault::SaveWithNewPassword(const std::string& path, std::string_view current,
                                  std::string_view fresh) {
  return SaveAs(path, current, fresh);
}

Status Vault::SaveAs(const std::string& path, std::string_view read_password,
                     std::string_view write_password) {
  // Whole saves are serialised: in this process by save_mu_, across
  // processes by a lock file beside the vault. A later save therefore never
  // writes an older snapshot, and two saves never share the temporary file.
  std::lock_guard save_guard(save_mu_);
  SV_ASSIGN(const Files files, ReplacementFiles(path));
  if (auto made = platform::MkdirAll(platform::Dir(files.Vault()), 0700); !made) {
    return Wrap("creating vault directory", made.error());
  }
  auto file_lock = platform::FileLock::Acquire(files.Lock());
  if (!file_lock) return Wrap("locking vault", file_lock.error());

  // Compared by identity, size and digest, never by decrypting, so a lone
  // save costs no second key derivation. A file that vanished is written
  // from memory, which holds everything this Vault knew of it.
  if (seen_ && seen_->path == path) {
    std::string bytes;
    auto now = Look(path, &bytes);
    if (!now) return Wrap("reading vault", now.error());
    if (now->exists && *now != *seen_) {
      // A file this password does not open stays as it is, now and at
      // every later save.
      auto fresh = DecryptFile(bytes, read_password);
      if (!fresh) return Wrap("another process replaced the vault, nothing saved", fresh.error());
      seen_ = std::move(*now);
      SV_TRY(CatchUp(std::move(*fresh)));
    }
  }

  Secret plain;
  size_t saved_changes = 0;
  uint64_t snapshot_of = 0;
  Data snapshot;
  {
    std::shared_lock lock(mu_);
    snapshot_of = applied_;
    auto text = MarshalData(data_);
    if (!text) return Wrap("marshaling vault data", text.error());
    plain = Secret(*text);
    Wipe(*text);
    saved_changes = unsaved_.size();
    snapshot = data_;
  }
  auto salt = RandomBytes(kSaltSize);
  if (!salt) return Wrap("generating salt", salt.error());
  auto nonce = RandomBytes(kNonceSize);
  if (!nonce) return Wrap("generating nonce", nonce.error());
  auto key = DeriveKey(write_password, *salt);
  if (!key) return Wrap("creating cipher", key.error());
  auto sealed = Seal(key->View(), *nonce, plain.View());
  if (!sealed) return Wrap("creating GCM", sealed.error());

  // Keys in the envelope's own order, not sorted.
  std::string envelope = "{\"version\":1,\"salt\":\"" + Base64Encode(*salt) + "\",\"nonce\":\"" +
                         Base64Encode(*nonce) + "\",\"ciphertext\":\"" + Base64Encode(*sealed) +
                         "\"}";
  // Open reads no vault file beyond this size: a larger one would lock
  // every secret in it out of every later command.
  if (envelope.size() > static_cast<size_t>(kMaxVaultFileBytes)) {
    return Fail("saving vault: the vault file would be larger than 64 MiB, the most sv reads; "
                "nothing saved");
  }
  RemoveStaleTemps(files);
  auto tmp = platform::WriteTempFile(files.Vault(), envelope, 0600, Files::kTempSuffix, hooks_);
  if (!tmp) return Wrap("writing temp vault", tmp.error());
  if (auto r = platform::Rename(*tmp, files.Vault(), hooks_); !r) {
    std::ignore = platform::Remove(*tmp);
    return Wrap("saving vault", r.error());
  }

  // Still under the file lock, so this is the file just written: it holds
  // the changes now, even if its directory cannot be flushed below.
  if (auto st = platform::Stat(path); st) {
    seen_ = Seen{path, true, st->device, st->inode, st->size, Sha256(envelope)};
  } else {
    seen_.reset();
  }
  {
    std::unique_lock lock(mu_);
    unsaved_.erase(unsaved_.begin(), unsaved_.begin() + static_cast<std::ptrdiff_t>(saved_changes));
    base_ = snapshot;
  }
  // Until the directory is on disk, a crash may bring the old file back.
  if (auto synced = platform::SyncDir(platform::Dir(files.Vault()), hooks_); !synced) {
    return Wrap("saving vault", synced.error());
  }
  written_ = snapshot_of;
  written_with_ = Secret(write_password);
  saved_ = std::move(snapshot);
  return {};
}

Status Vault::WithSaved(const std::string& path, const std::function<Status(const Data&)>& fn) const {
  std::lock_guard save_guard(save_mu_);
  if (!saved_ || !seen_ || seen_->path != path) return Fail("the vault was not read or saved by this process");
  SV_ASSIGN(const Files files, ReplacementFiles(path));
  auto file_lock = platform::FileLock::Acquire(files.Lock());
  if (!file_lock) {
    // No directory yet: a vault never saved, as this one read it.
    if (platform::IsNotFound(file_lock.error()) && !seen_->exists) return fn(*saved_);
    return Wrap("locking vault", file_lock.error());
  }
  std::string bytes;
  auto now = Look(path, &bytes);
  if (!now) return Wrap("reading vault", now.error());
  if (*now == *seen_) return fn(*saved_);
  if (!now->exists) return {};
  // A derivation, only when another save landed between this one and now.
  auto fresh = DecryptFile(bytes, written_with_.View());
  if (!fresh) return Wrap("another process replaced the vault", fresh.error());
  return fn(*fresh);
}

Status Vault::CatchUp(Data fresh) {
  std::unique_lock lock(mu_);
  base_ = fresh;
  std::optional<Error> failed;
  for (auto it = unsaved_.begin(); it != unsaved_.end();) {
    if (auto applied = (*it)->ApplyTo(fresh); !applied) {
      if (!failed) failed = applied.error();
      it = unsaved_.erase(it);  // it can never apply again
    } else {
      ++it;
    }
  }
  // The fresh copy is the truth from now on, even when a change failed:
  // the changes that still apply stay unsaved for the next save.
  data_ = std::move(fresh);
  if (failed) return std::unexpected(*failed);
  return {};
}

void Vault::Discard(const std::shared_ptr<Change>& change) {
  std::unique_lock lock(mu_);
  auto it = std::find(unsaved_.begin(), unsaved_.end(), change);
  if (it == unsaved_.end()) return;
  unsaved_.erase(it);
  Data rebuilt = base_;
  for (auto left = unsaved_.begin(); left != unsaved_.end();) {
    // Each applied to this base before, so each applies again; one that
    // would not is dropped as CatchUp drops it.
    left = (*left)->ApplyTo(rebuilt) ? left + 1 : unsaved_.erase(left);
  }
  data_ = std::move(rebuilt);
}

Status Vault::Refresh(const std::string& path, std::string_view password) {
  std::unique_lock save_guard(save_mu_, std::try_to_lock);
  if (!save_guard.owns_lock()) return {};
  // Every save replaces the file by rename, so a new file has a new
  // identity: identity and size tell a changed file without reading it.
  auto same_as = [&](const Seen& seen) {
    if (seen.path != path) return false;
    auto st = platform::Stat(path);
    if (!st) return !seen.exists && platform::IsNotFound(st.error());
    return seen.exists && st->device == seen.device && st->inode == seen.inode &&
           st->size == seen.size;
  };
  if (seen_ && same_as(*seen_)) return {};
  if (unreadable_ && same_as(unreadable_->first)) return std::unexpected(unreadable_->second);
  std::string bytes;
  auto now = Look(path, &bytes);
  if (!now) return Wrap("reading vault", now.error());
  if (seen_ && *now == *seen_) return {};
  if (!now->exists) {
    // Gone: memory holds everything this Vault knew, as a save assumes.
    seen_ = std::move(*now);
    return {};
  }
  auto fresh = DecryptFile(bytes, password);
  if (!fresh) {
    Error why = Wrap("another process replaced the vault", fresh.error()).error();
    unreadable_.emplace(std::move(*now), why);
    return std::unexpected(why);
  }
  unreadable_.reset();
  seen_ = std::move(*now);
  return CatchUp(std::move(*fresh));
}

Status Vault::Apply(std::shared_ptr<Change> change) {
  std::unique_lock lock(mu_);
  SV_TRY(change->ApplyTo(data_));
  unsaved_.push_back(std::move(change));
  ++applied_;
  return {};
}

void Vault::Set(const std::string& project, const std::string& key, const std::string& value) {
  std::ignore = Apply(SetSecretChange(project, key, value));
}

std::pair<std::string, bool> Vault::Get(const std::string& project, const std::string& key) const {
  std::shared_lock lock(mu_);
  auto p = data_.projects.find(project);
  if (p == data_.projects.end()) return {"", false};
  auto v = p->second.vars.find(key);
  if (v == p->second.vars.end()) return {"", false};
  return {v->second, true};
}

Secrets Vault::GetAll(const std::string& project) const {
  std::shared_lock lock(mu_);
  auto p = data_.projects.find(project);
  return p == data_.projects.end() ? Secrets{} : p->second.vars;
}

std::vector<std::string> Vault::ListKeys(const std::string& project) const {
  std::shared_lock lock(mu_);
  std::vector<std::string> keys;
  if (auto p = data_.projects.find(project); p != data_.projects.end()) {
    for (const auto& [k, v] : p->second.vars) keys.push_back(k);
  }
  return keys;
}

Status Vault::Delete(const std::string& project, const std::string& key) {
  return Apply(DeleteSecretChange(project, key));
}

std::vector<std::string> Vault::ListProjects() const {
  std::shared_lock lock(mu_);
  std::vector<std::string> names;
  for (const auto& [name, p] : data_.projects) names.push_back(name);
  return names;
}

Status Vault::CreateProject(const std::string& project) {
  return Apply(CreateProjectChange(project));
}

Status Vault::DeleteProject(const std::string& project) {
  return Apply(DeleteProjectChange(project));
}

}  // namespace sv::vault
